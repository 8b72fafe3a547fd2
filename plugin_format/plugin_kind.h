#pragma once
// Plug-in files of either kind, by their bytes: a Linux module (ELF, elf_plugin.h) or a
// Windows one (PE, pe_plugin.h).

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "plugin_format/file_bytes.h"
#include "plugin_format/plugin_identity.h"

namespace quillora::plugin_format {

enum class PluginKind { kElf, kPe };

// The larger a template or plug-in file may be (the area included).
inline constexpr std::uint64_t kMaxPluginFileBytes = 1ull << 30;

// ".so" or ".dll", from the name of the file to write; anything else is an error.
[[nodiscard]] PluginKind KindForFileName(const std::filesystem::path& path);
[[nodiscard]] std::string_view Extension(PluginKind kind) noexcept;

// From the file's first bytes; a file of neither kind is an error.
[[nodiscard]] PluginKind KindOfFile(std::span<const std::byte> file);

// The template's bytes with the area and identity written in. Throws PluginFileError.
[[nodiscard]] std::vector<std::byte> WritePlugin(std::span<const std::byte> templateFile,
                                                 std::span<const std::byte> area,
                                                 const PluginIdentity& identity);

// The resource area a plug-in file carries: a view into file.
[[nodiscard]] std::span<const std::byte> PluginResourceArea(std::span<const std::byte> file);

// A whole file, up to kMaxPluginFileBytes; the message names the file.
[[nodiscard]] std::vector<std::byte> ReadModuleFile(const std::filesystem::path& path);

}  // namespace quillora::plugin_format
