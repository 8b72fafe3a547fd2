/*
 * Turns bytes into little-endian integers and back. Slice and Read go through Need first, which
 * throws through FailAt before a byte is touched; the writers work on a vector instead, where Put
 * overwrites bytes and the others add to the end.
 */
#include "plugin_writer/file_bytes.h"

namespace quillora::plugin_writer {

void FailAt(std::uint64_t offset, const std::string& what) {
  throw PluginFileError(what + " (byte offset " + std::to_string(offset) + ")");
}

void FileBytes::Need(std::uint64_t offset, std::uint64_t length, std::string_view what) const {
  // Subtracts instead of adding, because offset + length could wrap. In a file of 100 bytes,
  // offset 96 with length 8 fails as 8 > 4. The first test keeps the subtraction from going below
  // zero.
  if (offset > bytes_.size() || length > bytes_.size() - offset) {
    FailAt(offset, std::string(what) + " needs " + std::to_string(length) +
                       " bytes, but the file ends at " + std::to_string(bytes_.size()));
  }
}

std::span<const std::byte> FileBytes::Slice(std::uint64_t offset, std::uint64_t length,
                                            std::string_view what) const {
  Need(offset, length, what);
  return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

std::uint64_t FileBytes::Read(std::uint64_t offset, unsigned width, std::string_view what) const {
  Need(offset, width, what);
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    // The bytes 34 12 read with width 2 give 0x1234. A width above 8 would shift past the 64 bits.
    value |= std::uint64_t{std::to_integer<std::uint8_t>(bytes_[offset + i])} << (8 * i);
  }
  return value;
}

void Put(std::vector<std::byte>& bytes, std::uint64_t offset, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) {
    // Unlike Append this does not grow the vector: at() throws std::out_of_range past its end.
    bytes.at(offset + i) = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
  }
}

void Append(std::vector<std::byte>& bytes, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i)
    bytes.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

void AppendBytes(std::vector<std::byte>& bytes, std::span<const std::byte> more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

void PadTo(std::vector<std::byte>& bytes, std::uint64_t alignment) {
  // 13 bytes padded to 8 become 16; an alignment of 0 or 1 adds nothing.
  bytes.resize(AlignUp(bytes.size(), alignment), std::byte{0});
}

}  // namespace quillora::plugin_writer
