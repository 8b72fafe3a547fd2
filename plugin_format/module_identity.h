#pragma once
// A module's identity as its file states it, read from the bytes without loading them:
//   ELF  the identity note (owner, type and section in format_names.h; elf_plugin.cpp
//        writes it, elf_plugin.h describes it): key NUL value NUL ...
//   PE   the version block (resource type RT_VERSION): the fixed part's file and
//        product versions and the string table "000004b0" (else the first one there is).
// Every byte is untrusted: each offset and length is checked against the bytes there
// are, sizes and counts are capped (IdentityLimits), and the resource tree is walked to
// its fixed depth of three without recursion, so a directory that points back at itself
// ends in an error, not a loop.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin_format/plugin_file_error.h"
#include "plugin_format/plugin_kind.h"

namespace quillora::plugin_format {

// A damaged identity: what was wrong and at which byte offset. A PluginFileError, kept
// apart so that the plug-in file reader can report it beside the rest of the file.
class ModuleIdentityError : public PluginFileError {
 public:
  using PluginFileError::PluginFileError;
};

struct IdentityLimits {
  std::size_t maxSections = 4096;           // ELF section headers; PE sections: 96
  std::size_t maxNoteBytes = 64u << 10;     // the ELF identity note section
  std::size_t maxResourceEntries = 4096;    // entries of one PE resource directory
  std::size_t maxVersionBytes = 64u << 10;  // the PE version block
  std::size_t maxStrings = 256;             // key/value pairs
  std::size_t maxStringBytes = 4096;        // one key or value, UTF-8 bytes
};

struct ModuleIdentity {
  PluginKind format = PluginKind::kElf;
  std::string source;          // ".note.quillora.identity" or "VERSIONINFO 000004b0"
  std::string fileVersion;     // PE: the fixed part's file version "a.b.c.d"; ELF: empty
  std::string productVersion;  // PE: the fixed part's product version; ELF: empty
  // PE: the rest of the fixed part, as stored (dwFileFlagsMask, dwFileFlags, dwFileOS,
  // dwFileType, dwFileSubtype); ELF: all 0.
  std::uint32_t fileFlagsMask = 0;
  std::uint32_t fileFlags = 0;
  std::uint32_t fileOs = 0;
  std::uint32_t fileType = 0;
  std::uint32_t fileSubtype = 0;
  std::vector<std::pair<std::string, std::string>> strings;  // stored order, UTF-8

  // The value of key, or nullptr when the identity has no such entry.
  [[nodiscard]] const std::string* Find(std::string_view key) const;
};

// Reads the identity of an ELF64 (little-endian) or PE file held in bytes. Returns
// nullopt for a sound file of either kind that carries no identity (no note, no version
// resource); throws ModuleIdentityError for any other kind of file or a damaged one.
[[nodiscard]] std::optional<ModuleIdentity> ReadModuleIdentity(std::span<const std::byte> file,
                                                               const IdentityLimits& limits = {});

}  // namespace quillora::plugin_format
