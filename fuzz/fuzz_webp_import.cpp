// the WebP importer (libwebp demuxer and animation decoder) on arbitrary bytes, with small limits. A finding is anything but an
// ImportError, more frames or a larger canvas than the limits, or a frame that is not in
// the stored form at the canvas size.

#include <cstddef>
#include <cstdint>
#include <span>

#include "authoring/import/imported_animation.h"
#include "fuzz/finding.h"
#include "imageset/frame_png.h"
#include "imageset/image_set_error.h"

namespace {

using quillora::fuzz::Finding;
namespace authoring = quillora::authoring;

constexpr authoring::ImportLimits kLimits{.maxWidth = 256, .maxHeight = 256, .maxFrames = 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
  authoring::ImportedAnimation animation;
  try {
    animation = authoring::ImportWebp(file, kLimits);
  } catch (const authoring::ImportError&) {
    return 0;
  }
  if (animation.frames.empty() || animation.frames.size() > kLimits.maxFrames) Finding("a frame count outside the limits");
  if (animation.width == 0 || animation.height == 0 || animation.width > kLimits.maxWidth ||
      animation.height > kLimits.maxHeight) {
    Finding("a canvas outside the limits");
  }
  for (const authoring::ImportedFrame& frame : animation.frames) {
    try {
      quillora::imageset::CheckFramePng(frame.png, animation.width, animation.height);
    } catch (const quillora::imageset::ImageSetError&) {
      Finding("an imported frame that is not in the stored form");
    }
  }
  return 0;
}
