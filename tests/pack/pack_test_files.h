#pragma once
// What the packer's tests read and make: the built-in animation's assets folder, a file's
// bytes, and a frame as another encoder writes it (zlib's default level, a text chunk), so
// that the assets reader has to convert it to the stored form.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "png/png_chunks.h"
#include "png/png_decode.h"

namespace quillora::test {

inline const std::filesystem::path kAssets =
    std::filesystem::path(QUILLORA_SOURCE_DIR) / "assets/Brindleway_16";

inline std::vector<std::byte> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> chars((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  const auto* first = reinterpret_cast<const std::byte*>(chars.data());
  return {first, first + chars.size()};
}

inline std::vector<std::byte> AsAnotherEncoderWritesIt(const std::vector<std::byte>& stored) {
  const png::DecodedPng decoded = png::DecodeAnyPng(stored);
  const std::uint32_t width = decoded.header.width;
  std::vector<std::uint8_t> raw;
  for (std::uint32_t row = 0; row < decoded.header.height; ++row) {
    raw.push_back(0);
    raw.insert(raw.end(), decoded.rgba.begin() + row * width * 4,
               decoded.rgba.begin() + (row + 1) * width * 4);
  }
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> deflated(length);
  compress2(deflated.data(), &length, raw.data(), static_cast<uLong>(raw.size()),
            Z_DEFAULT_COMPRESSION);
  const auto* first = reinterpret_cast<const std::byte*>(deflated.data());
  const png::PngChunk ihdr = png::ReadPngChunks(stored).front();
  std::vector<std::byte> png(stored.begin(), stored.begin() + 8);
  png::AppendPngChunk(png, "IHDR", ihdr.data);
  const std::string text = "Software";
  png::AppendPngChunk(png, "tEXt", std::as_bytes(std::span<const char>(text.data(), text.size())));
  png::AppendPngChunk(png, "IDAT", std::vector<std::byte>(first, first + length));
  png::AppendPngChunk(png, "IEND", {});
  return png;
}

}  // namespace quillora::test
