#pragma once
// What every importer's fuzz target checks, whichever format it reads: anything but an
// ImportError, more frames or a larger canvas than the limits, or a frame that is not in
// the stored form at the canvas size, is a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "authoring/import/imported_animation.h"
#include "base/status_error.h"
#include "fuzz/finding.h"
#include "png/frame_png.h"

namespace quillora::fuzz {

inline constexpr authoring::ImportLimits kImportLimits{
    .maxWidth = 256, .maxHeight = 256, .maxFrames = 32, .maxPixelBytes = 8u << 20};

using Importer = authoring::ImportedAnimation (*)(std::span<const std::byte>,
                                                  const authoring::ImportLimits&);

inline int CheckImporter(Importer import, const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
  authoring::ImportedAnimation animation;
  try {
    animation = import(file, kImportLimits);
  } catch (const authoring::ImportError&) {
    return 0;
  }
  if (animation.frames.empty() || animation.frames.size() > kImportLimits.maxFrames) {
    Finding("a frame count outside the limits");
  }
  if (animation.width == 0 || animation.height == 0 || animation.width > kImportLimits.maxWidth ||
      animation.height > kImportLimits.maxHeight) {
    Finding("a canvas outside the limits");
  }
  for (const authoring::ImportedFrame& frame : animation.frames) {
    try {
      png::CheckFramePng(frame.png, animation.width, animation.height);
    } catch (const quillora::StatusError&) {
      Finding("an imported frame that is not in the stored form");
    }
  }
  return 0;
}

}  // namespace quillora::fuzz
