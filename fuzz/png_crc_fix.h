#pragma once
// Mutated chunks almost never keep a valid CRC, so a PNG decoder under the fuzzer would
// stop at the first CRC check. The targets behind the chunk layer give every chunk whose
// length fits its correct CRC first, so the fuzzer reaches what the chunks hold. (The CRC
// check itself is covered by the tests of the chunk layer.)

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

namespace quillora::fuzz {

inline std::vector<std::byte> WithChunkCrcsFixed(const std::uint8_t* data, std::size_t size) {
  std::vector<std::byte> png(reinterpret_cast<const std::byte*>(data),
                             reinterpret_cast<const std::byte*>(data) + size);
  auto* bytes = reinterpret_cast<unsigned char*>(png.data());
  std::size_t at = 8;
  while (at + 12 <= size) {
    const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                               (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (length > size - at - 12) break;
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, bytes + at + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i)
      bytes[at + 8 + length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return png;
}

}  // namespace quillora::fuzz
