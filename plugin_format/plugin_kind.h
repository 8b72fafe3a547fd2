#pragma once
// The two kinds of plug-in file: a Linux module (ELF64, .so) and a Windows one (PE32+,
// .dll). One enum for the reader, the identity and the writer alike.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

namespace quillora::plugin_format {

enum class PluginKind { kElf, kPe };

// ".so" or ".dll", from the name of the file to write; anything else is a PluginFileError.
[[nodiscard]] PluginKind KindForFileName(const std::filesystem::path& path);
[[nodiscard]] std::string_view Extension(PluginKind kind) noexcept;

// "ELF" or "PE".
[[nodiscard]] std::string_view FormatName(PluginKind kind) noexcept;

// From the file's first bytes (\x7fELF or MZ); a file of neither kind is a PluginFileError
// naming byte offset 0. Nothing beyond the magic is checked: ReadPluginBytes does that.
[[nodiscard]] PluginKind KindOfFile(std::span<const std::byte> file);

}  // namespace quillora::plugin_format
