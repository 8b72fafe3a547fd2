#pragma once
// The fast way to a frame's pixels. In the stored form (8-bit RGBA, no interlace, one
// IDAT, filter type None on every scanline) the image data is the pixels themselves with
// one zero byte before each row, so one inflate into the pixels' own memory and a pass
// that closes the gaps give the decoded image. Files of any other form, and streams this
// inflate refuses, go the general way.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillora::png {

// Whether this build has the fast inflate (libdeflate); without it every file goes the
// general way.
[[nodiscard]] bool HaveStoredRowsInflate();

// The room InflateStoredRows needs at out: the rows with their filter bytes.
[[nodiscard]] std::size_t StoredRowsRoom(std::uint32_t width, std::uint32_t height);

// Inflates zlibStream, which must yield exactly height rows of 1 + 4 * width bytes each
// starting with filter type 0, into out (StoredRowsRoom bytes), and packs the pixels to
// the front: width * height * 4 bytes, rows top-down. Returns false, with out holding
// anything, when the stream is damaged, yields another size, or a row has another filter
// type.
[[nodiscard]] bool InflateStoredRows(std::span<const std::byte> zlibStream, std::uint32_t width,
                                     std::uint32_t height, std::byte* out);

// CRC-32 as PNG chunks use it, continued from crc (0 to start).
[[nodiscard]] std::uint32_t PngCrc32(std::uint32_t crc, std::span<const std::byte> bytes);

}  // namespace quillora::png
