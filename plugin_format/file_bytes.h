#pragma once
// The plug-in writer's view of a module file that is not trusted: checked little-endian
// reads (plugin_format/checked_bytes.h) that fail with PluginFileError, and the little-endian
// writes that build the new file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_format/checked_bytes.h"
#include "plugin_format/plugin_file_error.h"

namespace quillora::plugin_format {

[[noreturn]] void FailAt(std::uint64_t offset, const std::string& what);

// The file's bytes, read through module_file's checked reads: a field past the end is a
// PluginFileError that ends with the field's byte offset, as FailAt's messages do.
[[nodiscard]] plugin_format::CheckedBytes CheckedFile(std::span<const std::byte> bytes);

// Writes value little-endian into bytes at offset (which the caller has sized).
void Put(std::vector<std::byte>& bytes, std::uint64_t offset, std::uint64_t value, unsigned width);
// Appends value little-endian.
void Append(std::vector<std::byte>& bytes, std::uint64_t value, unsigned width);
void AppendBytes(std::vector<std::byte>& bytes, std::span<const std::byte> more);
void PadTo(std::vector<std::byte>& bytes, std::uint64_t alignment);

[[nodiscard]] constexpr std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace quillora::plugin_format
