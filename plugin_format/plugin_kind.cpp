#include "plugin_format/plugin_kind.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include "plugin_format/elf_plugin.h"
#include "plugin_format/file_bytes.h"
#include "plugin_format/pe_plugin.h"

namespace quillora::plugin_format {

PluginKind KindForFileName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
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

PluginKind KindOfFile(std::span<const std::byte> file) {
  const auto starts = [&](std::string_view magic) {
    return file.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), file.begin(),
                      [](char c, std::byte b) { return static_cast<std::byte>(c) == b; });
  };
  if (starts("\x7f"
             "ELF"))
    return PluginKind::kElf;
  if (starts("MZ")) return PluginKind::kPe;
  FailAt(0, "neither an ELF nor a PE file (no \\x7fELF or MZ)");
}

std::vector<std::byte> WritePlugin(std::span<const std::byte> templateFile,
                                   std::span<const std::byte> area,
                                   const PluginIdentity& identity) {
  return KindOfFile(templateFile) == PluginKind::kElf ? WriteElfPlugin(templateFile, area, identity)
                                                      : WritePePlugin(templateFile, area, identity);
}

std::span<const std::byte> PluginResourceArea(std::span<const std::byte> file) {
  return KindOfFile(file) == PluginKind::kElf ? ElfResourceArea(file) : PeResourceArea(file);
}

std::vector<std::byte> ReadModuleFile(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw PluginFileError(path.string() + ": cannot be read (" + error.message() + ")");
  if (size > kMaxPluginFileBytes) {
    throw PluginFileError(path.string() + ": " + std::to_string(size) + " bytes, more than " +
                          std::to_string(kMaxPluginFileBytes) + " a plug-in may have");
  }
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  std::ifstream stream(path, std::ios::binary);
  if (!stream || !stream.read(reinterpret_cast<char*>(bytes.data()),
                              static_cast<std::streamsize>(bytes.size()))) {
    throw PluginFileError(path.string() + ": cannot be read");
  }
  return bytes;
}

}  // namespace quillora::plugin_format
