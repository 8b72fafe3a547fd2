#pragma once
// What an importer makes of an animated GIF, WebP or PNG: every frame composed on the full
// canvas as the file shows it, in the stored frame form, with its delay in milliseconds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets_folder/asset_writer.h"

namespace quillora::authoring {

// A file that cannot be imported; the message says what is wrong and where ("frame 3 at
// byte 1,204: ...").
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Caps that keep a hostile file from driving memory: the canvas and the frame count are
// checked from the file's headers before any pixels are allocated. Velmara's loading
// limits, so that whatever imports also packs and loads.
struct ImportLimits {
  std::uint32_t maxWidth = 0;
  std::uint32_t maxHeight = 0;
  std::uint32_t maxFrames = 0;
  // RGBA bytes of all frames together, and for a GIF of all its images as stored too: what
  // a host decoding the plug-in must hold, and a bound on the work a small file can ask.
  std::uint64_t maxPixelBytes = 0;
};

// Velmara's defaults for bitmap width, height and count, and its memory budget.
[[nodiscard]] ImportLimits DefaultImportLimits();

struct ImportedFrame {
  std::vector<std::byte> png;  // the whole canvas, in the stored frame form
  std::uint32_t delayMs = 0;
};

struct ImportedAnimation {
  std::uint32_t width = 0;  // the canvas
  std::uint32_t height = 0;
  std::vector<ImportedFrame> frames;
};

// Each throws ImportError for a damaged file, one over the limits, or one with no frames.
[[nodiscard]] ImportedAnimation ImportGif(std::span<const std::byte> file,
                                          const ImportLimits& limits = DefaultImportLimits());
[[nodiscard]] ImportedAnimation ImportWebp(std::span<const std::byte> file,
                                           const ImportLimits& limits = DefaultImportLimits());
[[nodiscard]] ImportedAnimation ImportApng(std::span<const std::byte> file,
                                           const ImportLimits& limits = DefaultImportLimits());

// Chooses the importer by the file's signature (GIF87a/GIF89a, RIFF....WEBP, PNG).
[[nodiscard]] ImportedAnimation ImportAnimation(std::span<const std::byte> file,
                                                const ImportLimits& limits = DefaultImportLimits());

// The assets folder's files for an imported animation: one frame per image, "1.png" on,
// each at (0, 0) with its delay, MaxSize the canvas.
[[nodiscard]] assets::AssetFiles AssetFilesOf(const ImportedAnimation& animation, std::string name,
                                              std::string version);

}  // namespace quillora::authoring
