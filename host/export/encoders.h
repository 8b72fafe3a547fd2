#pragma once
// One encoder per export format. Each composes the frames one at a time (composer.h),
// calls progress after each, and returns the finished file's bytes; the frame folder
// writes its files itself. All throw ExportError on what they cannot write.
//
// loops is the number of passes through the frames, 0 for forever; each format stores
// it in its own way (see the encoders).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "host/export/animation.h"
#include "output/output_target.h"

namespace quillora::host {

class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using FrameProgress = std::function<void(std::size_t done, std::size_t total)>;

// GIF89a (giflib): a palette of its own per frame (median cut, palette_quantiser.h),
// transparency as colour index 0, delays in centiseconds (delay_rounding.h).
[[nodiscard]] std::vector<std::uint8_t> EncodeGif(const Animation& animation, std::uint32_t loops,
                                                  const FrameProgress& progress);

// Animated WebP (libwebp's WebPAnimEncoder): lossless, or lossy at quality 0..100 when
// quality >= 0.
[[nodiscard]] std::vector<std::uint8_t> EncodeWebp(const Animation& animation, std::uint32_t loops,
                                                   int quality, const FrameProgress& progress);

// APNG: every frame's pixels unchanged, delays as exact fractions of a second.
[[nodiscard]] std::vector<std::uint8_t> EncodeApng(const Animation& animation, std::uint32_t loops,
                                                   const FrameProgress& progress);

// One PNG with every frame in a grid, each labelled with its number and delay (the pixel font).
[[nodiscard]] std::vector<std::uint8_t> EncodeSheet(const Animation& animation,
                                                    const FrameProgress& progress);

// One self-contained HTML page that plays the frames (inline data: URIs) at their delays.
[[nodiscard]] std::vector<std::uint8_t> EncodeHtml(const Animation& animation, std::uint32_t loops,
                                                   const FrameProgress& progress);

// The folder's file names, one per frame in showing order: "frame_01.png" ... with as
// many digits as the frame count needs (at least two).
[[nodiscard]] std::vector<std::filesystem::path> FrameFileNames(std::size_t frameCount);

// Writes the folder of one PNG file per frame: the stored bytes where the frame fills the
// canvas unchanged, else the composed canvas. The folder is written whole beside its
// target and renamed into place (output/pending_folder.h): a failure leaves nothing, and
// under kReplace the new folder replaces the old one whole.
void WriteFrameFolder(const Animation& animation, const std::filesystem::path& folder,
                      output::Existing existing, const FrameProgress& progress);

}  // namespace quillora::host
