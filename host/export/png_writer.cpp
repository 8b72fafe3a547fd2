/*
 * Builds a PNG in memory as one growing byte vector, to which chunks are appended in the order of
 * the calls. EncodePng shows the order a file needs: the header, then the packed pixels, then the
 * empty end chunk. DeflateScanlines stands apart from the writer and hands back only a zlib
 * stream, so the caller chooses the chunk it goes into. A pixel buffer of the wrong size or a zlib
 * failure throws, and no partial file is returned.
 */
#include "host/export/png_writer.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace quillora::host {

namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

PngWriter::PngWriter() : bytes_(std::begin(kSignature), std::end(kSignature)) {}

void PngWriter::Chunk(std::string_view type, std::span<const std::uint8_t> data) {
  AppendBigEndian32(bytes_, static_cast<std::uint32_t>(data.size()));
  // The CRC starts here, at the type, because PNG leaves the length field out of it.
  const std::size_t typeAt = bytes_.size();
  bytes_.insert(bytes_.end(), type.begin(), type.end());
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  // zlib's crc32 takes 32-bit lengths; a chunk's data is far smaller than 4 GiB here.
  const uLong crc = crc32(0L, bytes_.data() + typeAt, static_cast<uInt>(bytes_.size() - typeAt));
  AppendBigEndian32(bytes_, static_cast<std::uint32_t>(crc));
}

void PngWriter::Header(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> data;
  AppendBigEndian32(data, width);
  AppendBigEndian32(data, height);
  data.insert(data.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, filter set 0, no interlace
  Chunk("IHDR", data);
}

std::vector<std::uint8_t> DeflateScanlines(std::uint32_t width, std::uint32_t height,
                                           std::span<const std::uint8_t> rgba) {
  const std::size_t stride = std::size_t{width} * 4;
  // The row copies below step through rgba by stride with no check of their own, so a short buffer
  // has to be stopped here.
  if (rgba.size() != stride * height) {
    throw std::invalid_argument("PNG: " + std::to_string(rgba.size()) + " bytes of pixels for " +
                                std::to_string(width) + " x " + std::to_string(height));
  }
  std::vector<std::uint8_t> raw;
  raw.reserve((stride + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // PNG puts a filter byte before each row, so 2 x 2 pixels give 2 * (8 + 1) = 18 raw bytes.
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y * stride),
               rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
  }
  // The worst-case size goes in; compress2 overwrites it with the real length, to which the resize
  // then trims the buffer.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) !=
      Z_OK) {
    throw std::runtime_error("PNG: zlib could not compress " + std::to_string(raw.size()) +
                             " bytes");
  }
  packed.resize(packedSize);
  return packed;
}

std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) {
  PngWriter png;
  png.Header(width, height);
  png.Chunk("IDAT", DeflateScanlines(width, height, rgba));
  png.Chunk("IEND", {});
  return std::move(png).Take();
}

}  // namespace quillora::host
