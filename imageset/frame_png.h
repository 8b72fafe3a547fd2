#pragma once
// Frame images in their stored PNG form: signature, IHDR (8-bit RGBA, no interlace),
// gAMA 45455, pHYs 3778 x 3778 per metre, one IDAT (zlib header 78 5E, filter type 0 on
// every scanline), IEND, and nothing else.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imageset/image_set.h"

namespace quillora::imageset {

struct PngLimits {
  std::uint32_t maxWidth = 4096;
  std::uint32_t maxHeight = 4096;
};

// Writes pixels (straight-alpha RGBA, rows top-down) in the stored form. Deterministic.
[[nodiscard]] std::vector<std::byte> WriteFramePng(std::span<const std::uint8_t> rgba,
                                                   std::uint32_t width, std::uint32_t height);

// Checks every rule of the stored form and the expected size. Throws ImageSetError with a
// message that names the chunk and the rule, for example
// "IHDR colour type 2, expected 6 (RGBA)".
void CheckFramePng(std::span<const std::byte> png, std::uint32_t expectedWidth,
                   std::uint32_t expectedHeight);

// Decodes any PNG within the limits to straight-alpha RGBA; the result keeps a copy of the
// file. Throws ImageSetError for a damaged or oversized file.
[[nodiscard]] Bitmap DecodeFramePng(std::span<const std::byte> png, const PngLimits& limits = {});

}  // namespace quillora::imageset
