#pragma once
// Turns any PNG into the stored frame form (see frame_png.h): decoded as png_decode.h says,
// fully transparent pixels set to (0, 0, 0, 0), written again. A file already in the stored
// form, with its transparent pixels already (0, 0, 0, 0), is kept byte for byte.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "png/frame_png.h"

namespace quillora::png {

struct FrameConversion {
  std::vector<std::byte> png;  // the stored form
  // What was done, one line of a kind shared by all files converted alike
  // ("16-bit RGB converted to 8-bit RGBA"); empty when the file was kept as it is.
  std::string change;
};

// Throws PngError for a damaged file, one over the limits, or one whose size is not
// the expected one. Deterministic; safe to call from several threads at once.
[[nodiscard]] FrameConversion ConvertToFramePng(std::span<const std::byte> png,
                                                std::uint32_t expectedWidth,
                                                std::uint32_t expectedHeight,
                                                const PngLimits& limits = {});

// Sets the colour of every pixel with alpha 0 to 0 and returns how many changed.
std::size_t ClearTransparentPixels(std::span<std::uint8_t> rgba);

}  // namespace quillora::png
