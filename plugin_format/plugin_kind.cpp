/*
 * Ties the two plug-in kinds to their outward signs: the extension of a name about to be written
 * and the first bytes of a file already read. KindForFileName never opens the file and KindOfFile
 * never sees its name, so neither notices a name and contents that disagree.
 */
#include "plugin_format/plugin_kind.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "plugin_format/plugin_file_error.h"

namespace quillora::plugin_format {

PluginKind KindForFileName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Lower-casing lets "Wave.DLL" count as .dll. The lambda takes unsigned char because
  // std::tolower is undefined for negative char values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".so") return PluginKind::kElf;
  if (extension == ".dll") return PluginKind::kPe;
  throw PluginFileError(path.string() + ": the file name ends in \"" + path.extension().string() +
                        "\", expected .so (a Linux plug-in) or .dll (a Windows one)");
}

std::string_view Extension(PluginKind kind) noexcept {
  return kind == PluginKind::kElf ? ".so" : ".dll";
}

std::string_view FormatName(PluginKind kind) noexcept {
  return kind == PluginKind::kElf ? "ELF" : "PE";
}

PluginKind KindOfFile(std::span<const std::byte> file) {
  const auto starts = [&](std::string_view magic) {
    return file.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), file.begin(),
                      [](char c, std::byte b) { return static_cast<std::byte>(c) == b; });
  };
  // The literal is split because E is a hex digit: in one piece, \x7fE would be read as a single
  // escape.
  if (starts(std::string_view("\x7f"
                              "ELF",
                              4)))
    return PluginKind::kElf;
  if (starts("MZ")) return PluginKind::kPe;
  throw PluginFileError("neither an ELF nor a PE file (no \\x7fELF or MZ at byte offset 0)");
}

}  // namespace quillora::plugin_format
