#pragma once
// Frame images in their stored PNG form: signature, IHDR (8-bit RGBA, no interlace),
// gAMA 45455, pHYs 3778 x 3778 per metre, one IDAT (zlib header 78 5E, filter type 0 on
// every scanline), IEND, and nothing else.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imageset/image_set.h"
#include "velmara/velmara.h"

namespace quillora::imageset {

struct PngLimits {
  std::uint32_t maxWidth = VELMARA_DEFAULT_MAX_WIDTH;
  std::uint32_t maxHeight = VELMARA_DEFAULT_MAX_HEIGHT;
};

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Writes pixels (straight-alpha RGBA, rows top-down) in the stored form. Deterministic.
[[nodiscard]] std::vector<std::byte> WriteFramePng(std::span<const std::uint8_t> rgba,
                                                   std::uint32_t width, std::uint32_t height);

// Checks every rule of the stored form and the expected size. Throws ImageSetError with a
// message that names the chunk and the rule, for example
// "IHDR colour type 2, expected 6 (RGBA)".
void CheckFramePng(std::span<const std::byte> png, std::uint32_t expectedWidth,
                   std::uint32_t expectedHeight);

// Reads the size from the signature and IHDR alone, so that a caller can count the pixels
// before any is allocated. Throws ImageSetError: IMAGE_DAMAGED for a file that does not
// start like a PNG or states an empty size, OVER_LIMIT for a size over the limits.
[[nodiscard]] PngSize ReadPngSize(std::span<const std::byte> png, const PngLimits& limits);

// Bytes of straight-alpha RGBA pixels of that size.
[[nodiscard]] std::uint64_t PixelBytes(PngSize size);

// Decodes any PNG of the size ReadPngSize gave to PixelBytes(size) bytes of RGBA, after
// checking every chunk's length and CRC. Throws ImageSetError (IMAGE_DAMAGED).
[[nodiscard]] std::vector<std::uint8_t> DecodePngPixels(std::span<const std::byte> png,
                                                        PngSize size);

// Decodes any PNG within the limits to straight-alpha RGBA; the result keeps a copy of the
// file. Throws ImageSetError for a damaged or oversized file.
[[nodiscard]] Bitmap DecodeFramePng(std::span<const std::byte> png, const PngLimits& limits = {});

}  // namespace quillora::imageset
