#pragma once
// Writing PNG files (8-bit RGBA, not interlaced) chunk by chunk: the still images of the
// frame folder and the sheet, the frames of the HTML page, and the chunks of an APNG.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quillora::host {

class PngWriter {
 public:
  // Starts the file with the PNG signature.
  PngWriter();

  // Appends one chunk: length, type (four letters), data, CRC-32 over type and data.
  void Chunk(std::string_view type, std::span<const std::uint8_t> data);

  // IHDR for width x height, bit depth 8, colour type 6 (RGBA).
  void Header(std::uint32_t width, std::uint32_t height);

  [[nodiscard]] std::vector<std::uint8_t> Take() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The zlib stream of an image's scanlines, each with filter type 0 (None).
[[nodiscard]] std::vector<std::uint8_t> DeflateScanlines(std::uint32_t width, std::uint32_t height,
                                                         std::span<const std::uint8_t> rgba);

// A complete PNG file: IHDR, one IDAT, IEND.
[[nodiscard]] std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba);

// Appends value as four big-endian bytes.
void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value);
void AppendBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t value);

}  // namespace quillora::host
