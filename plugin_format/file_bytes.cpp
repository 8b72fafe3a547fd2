/*
 * Turns failed reads of a module file into PluginFileError and writes integers, low byte first,
 * into the bytes of a new file.
 */
#include "plugin_format/file_bytes.h"

namespace quillora::plugin_format {

void FailAt(std::uint64_t offset, const std::string& what) {
  throw PluginFileError(what + " (byte offset " + std::to_string(offset) + ")");
}

plugin_format::CheckedBytes CheckedFile(std::span<const std::byte> bytes) {
  return plugin_format::CheckedBytes(
      bytes, [](const std::string& message) { throw PluginFileError(message); },
      plugin_format::OffsetWording::kTrailing);
}

// width must be at most 8, as shifting by 64 or more is undefined. With width 2, 0x1234 is stored
// as 34 12. Bytes beyond the vector's size throw std::out_of_range.
void Put(std::vector<std::byte>& bytes, std::uint64_t offset, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) {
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
  bytes.resize(AlignUp(bytes.size(), alignment), std::byte{0});
}

}  // namespace quillora::plugin_format
