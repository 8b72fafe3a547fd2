#pragma once
// Little-endian fields of a module file that is not trusted: every read checks that the
// field lies within the file, and a failure names the field and its byte offset.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::plugin_writer {

// A template or plug-in file that is damaged or not laid out as a plug-in is: what was
// wrong and where.
class PluginFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void FailAt(std::uint64_t offset, const std::string& what);

class FileBytes {
 public:
  explicit FileBytes(std::span<const std::byte> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::uint64_t Size() const noexcept { return bytes_.size(); }
  [[nodiscard]] std::span<const std::byte> All() const noexcept { return bytes_; }

  // Fails unless [offset, offset + length) lies within the file.
  void Need(std::uint64_t offset, std::uint64_t length, std::string_view what) const;
  [[nodiscard]] std::span<const std::byte> Slice(std::uint64_t offset, std::uint64_t length,
                                                 std::string_view what) const;
  [[nodiscard]] std::uint64_t Read(std::uint64_t offset, unsigned width,
                                   std::string_view what) const;
  [[nodiscard]] std::uint16_t U16(std::uint64_t offset, std::string_view what) const {
    return static_cast<std::uint16_t>(Read(offset, 2, what));
  }
  [[nodiscard]] std::uint32_t U32(std::uint64_t offset, std::string_view what) const {
    return static_cast<std::uint32_t>(Read(offset, 4, what));
  }
  [[nodiscard]] std::uint64_t U64(std::uint64_t offset, std::string_view what) const {
    return Read(offset, 8, what);
  }

 private:
  std::span<const std::byte> bytes_;
};

// Writes value little-endian into bytes at offset (which the caller has sized).
void Put(std::vector<std::byte>& bytes, std::uint64_t offset, std::uint64_t value, unsigned width);
// Appends value little-endian.
void Append(std::vector<std::byte>& bytes, std::uint64_t value, unsigned width);
void AppendBytes(std::vector<std::byte>& bytes, std::span<const std::byte> more);
void PadTo(std::vector<std::byte>& bytes, std::uint64_t alignment);

[[nodiscard]] constexpr std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace quillora::plugin_writer
