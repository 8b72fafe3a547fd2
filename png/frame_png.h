#pragma once
// Frame images in their stored PNG form: signature, IHDR (8-bit RGBA, no interlace),
// gAMA 45455, pHYs 3778 x 3778 per metre, one IDAT (zlib header 78 5E, filter type 0 on
// every scanline), IEND, and nothing else.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/memory_budget.h"
#include "velmara/velmara.h"

namespace quillora::png {

struct PngLimits {
  std::uint32_t maxWidth = VELMARA_DEFAULT_MAX_WIDTH;
  std::uint32_t maxHeight = VELMARA_DEFAULT_MAX_HEIGHT;
};

// What the signature and IHDR alone say; the fields beyond the size are as stated, not yet
// checked (InspectFramePng checks them).
struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bitDepth = 8;
  std::uint8_t colourType = 6;
  std::uint8_t interlace = 0;
};

// Writes pixels (straight-alpha RGBA, rows top-down) in the stored form. Deterministic.
[[nodiscard]] std::vector<std::byte> WriteFramePng(std::span<const std::uint8_t> rgba,
                                                   std::uint32_t width, std::uint32_t height);

// Checks every rule of the stored form and the expected size. Throws PngError with a
// message that names the chunk and the rule, for example
// "IHDR colour type 2, expected 6 (RGBA)".
void CheckFramePng(std::span<const std::byte> png, std::uint32_t expectedWidth,
                   std::uint32_t expectedHeight);

// Reads the size from the signature and IHDR alone, so that a caller can count the pixels
// before any is allocated. Throws PngError: IMAGE_DAMAGED for a file that does not
// start like a PNG or states an empty size, OVER_LIMIT for a size over the limits.
[[nodiscard]] PngSize ReadPngSize(std::span<const std::byte> png, const PngLimits& limits);

// Bytes of straight-alpha RGBA pixels of that size.
[[nodiscard]] std::uint64_t RgbaBytes(PngSize size);

// The RGBA bytes that the IHDR states, checked against nothing (0 when the file is too
// short to hold an IHDR, UINT64_MAX when they would not fit in 64 bits): how much work
// decoding the file would be, for deciding where to decode it, never for allocating.
[[nodiscard]] std::uint64_t StatedRgbaBytes(std::span<const std::byte> png) noexcept;

// The most that DecodeFramePngInto writes at out for a file of that header (FramePngRoom
// of any layout of its size): what a caller counts for the frame's pixels.
[[nodiscard]] std::uint64_t FrameRoomBound(PngSize size);

// The least scratch that decoding a file of that header holds at once beside its pixels:
// none for the stored form, which is inflated in place (where this build has the fast
// inflate: without it the stored form goes the general way too); for any other form at least the
// inflated scanlines and the decoded image at its own depth, which the general decoder
// holds together. A set whose largest such need does not fit beside its pixels is refused
// before its first pixel is decoded.
[[nodiscard]] std::uint64_t FrameScratchAtLeast(PngSize size);

// What the checks before decoding learn about a file: its size, and, when it is in the
// stored form, the IDAT's zlib stream, from which one inflate gives the pixels.
struct FramePngLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::byte> storedImageData;  // empty: decoded the general way
};

// Checks the signature, the IHDR against the limits, and every chunk's length and CRC, so
// that nothing is allocated for a file that cannot be decoded. Throws PngError.
[[nodiscard]] FramePngLayout InspectFramePng(std::span<const std::byte> png,
                                             const PngLimits& limits = {});

// width * height * 4: the pixels' bytes.
[[nodiscard]] std::size_t FramePixelBytes(const FramePngLayout& layout);

// The bytes DecodeFramePngInto writes at out: the pixels, and for the stored form a
// little more, room for the rows' filter bytes while the pixels are put in place.
[[nodiscard]] std::size_t FramePngRoom(const FramePngLayout& layout);

// Decodes a file that InspectFramePng accepted to straight-alpha RGBA, rows top-down,
// in the first FramePixelBytes bytes of out. Every buffer the decode needs beside out is
// scratch (scratch_memory.h), charged to budget (when given) while it lives. Throws
// PngError: IMAGE_DAMAGED for a damaged file, OVER_LIMIT when the scratch does not fit
// the budget, OUT_OF_MEMORY when the system refuses it.
void DecodeFramePngInto(std::span<const std::byte> png, const FramePngLayout& layout,
                        std::byte* out, MemoryBudget* budget = nullptr);

// A frame decoded on its own: straight-alpha RGBA, rows top-down, no padding.
struct DecodedFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes any PNG within the limits to straight-alpha RGBA, into memory of its own.
// Throws PngError for a damaged or oversized file.
[[nodiscard]] DecodedFrame DecodeFramePng(std::span<const std::byte> png,
                                          const PngLimits& limits = {},
                                          MemoryBudget* budget = nullptr);

}  // namespace quillora::png
