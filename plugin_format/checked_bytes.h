#pragma once
// Little-endian reads from an untrusted module file held in memory: every read is checked
// against the file's size first, and a read past the end fails with the field's name, the
// offset, the length wanted and where the file ends. The host's readers of plug-in files
// and the plug-in writer share it so that they all fail the same way, each through its
// own exception.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace quillora::plugin_format {

// 0x1f -> "0x1f".
[[nodiscard]] inline std::string Hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// Where a read past the end names the field's offset: "<what> at byte offset N: 64 bytes
// needed, ..." (the host's readers) or "<what>: 64 bytes needed, ... (byte offset N)" (the
// plug-in writer, whose every message ends with the offset). No verb agrees with <what>,
// which is a field ("ELF header") as often as several ("PE signature and file header").
enum class OffsetWording { kInline, kTrailing };

class CheckedBytes {
 public:
  // fail throws the reader's own exception type with the message; it never returns.
  using FailFn = void (*)(const std::string& message);

  CheckedBytes(std::span<const std::byte> bytes, FailFn fail,
               OffsetWording wording = OffsetWording::kInline)
      : bytes_(bytes), fail_(fail), wording_(wording) {}

  [[nodiscard]] std::uint64_t Size() const noexcept { return bytes_.size(); }
  [[nodiscard]] std::span<const std::byte> All() const noexcept { return bytes_; }

  [[noreturn]] void Fail(const std::string& message) const {
    fail_(message);
    std::abort();  // not reached: fail_ throws
  }

  // Fails unless [offset, offset + length) lies within the file.
  void Need(std::uint64_t offset, std::uint64_t length, std::string_view what) const {
    if (offset > bytes_.size() || length > bytes_.size() - offset) {
      const std::string problem = ": " + std::to_string(length) +
                                  (length == 1 ? " byte" : " bytes") +
                                  " needed, but the file ends at " + std::to_string(bytes_.size());
      const std::string at = "byte offset " + std::to_string(offset);
      Fail(wording_ == OffsetWording::kInline ? std::string(what) + " at " + at + problem
                                              : std::string(what) + problem + " (" + at + ")");
    }
  }

  [[nodiscard]] std::uint64_t Read(std::uint64_t offset, unsigned width,
                                   std::string_view what) const {
    Need(offset, width, what);
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      value |= std::uint64_t{std::to_integer<std::uint8_t>(bytes_[offset + i])} << (8 * i);
    }
    return value;
  }
  [[nodiscard]] std::uint8_t U8(std::uint64_t offset, std::string_view what) const {
    return static_cast<std::uint8_t>(Read(offset, 1, what));
  }
  [[nodiscard]] std::uint16_t U16(std::uint64_t offset, std::string_view what) const {
    return static_cast<std::uint16_t>(Read(offset, 2, what));
  }
  [[nodiscard]] std::uint32_t U32(std::uint64_t offset, std::string_view what) const {
    return static_cast<std::uint32_t>(Read(offset, 4, what));
  }
  [[nodiscard]] std::uint64_t U64(std::uint64_t offset, std::string_view what) const {
    return Read(offset, 8, what);
  }
  [[nodiscard]] std::string_view Text(std::uint64_t offset, std::uint64_t length,
                                      std::string_view what) const {
    Need(offset, length, what);
    return {reinterpret_cast<const char*>(bytes_.data() + offset),
            static_cast<std::size_t>(length)};
  }
  [[nodiscard]] std::span<const std::byte> Span(std::uint64_t offset, std::uint64_t length,
                                                std::string_view what) const {
    Need(offset, length, what);
    return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }
  // The NUL-terminated text at offset, at most maxLength bytes before its NUL, which must
  // lie before limit.
  [[nodiscard]] std::string_view CString(std::uint64_t offset, std::uint64_t limit,
                                         std::uint64_t maxLength, std::string_view what) const {
    if (limit > bytes_.size()) limit = bytes_.size();
    if (offset >= limit) {
      Fail(std::string(what) + " at byte offset " + std::to_string(offset) +
           " lies past the end of its table at " + std::to_string(limit));
    }
    const std::string_view rest = Text(offset, std::min(limit - offset, maxLength + 1), what);
    const std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) {
      Fail(std::string(what) + " at byte offset " + std::to_string(offset) +
           " has no terminating NUL within " + std::to_string(rest.size()) + " bytes");
    }
    return rest.substr(0, nul);
  }

 private:
  std::span<const std::byte> bytes_;
  FailFn fail_;
  OffsetWording wording_;
};

}  // namespace quillora::plugin_format
