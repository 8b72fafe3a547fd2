#pragma once
// What a plug-in says about itself besides its resources: its names, its version and its
// maker. The same values go into the Windows version block and into the identity note
// of a Linux module (version_block.h and elf_plugin.h describe the two forms).
//
// The maker's texts come from the optional identity file of the assets folder,
// "identity.json", an object of up to four strings:
//   { "CompanyName": "...", "LegalCopyright": "...",
//     "FileDescription": "...", "ProductName": "..." }
// A key left out takes the build's default (plugin/identity.cmake's settings).

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::plugin_format {

inline constexpr std::string_view kIdentityFileName = "identity.json";

// A broken identity file, or identity values a module cannot carry.
class IdentityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MakerTexts {
  std::string companyName;
  std::string legalCopyright;
  std::string fileDescription;
  std::string productName;

  friend bool operator==(const MakerTexts&, const MakerTexts&) = default;
};

// The keys of the identity file, in the order it is written.
inline constexpr std::array<std::string_view, 4> kMakerKeys = {"CompanyName", "LegalCopyright",
                                                               "FileDescription", "ProductName"};

// The build's defaults ("Quillora", "Copyright (C) 2026 Quillora", ...).
[[nodiscard]] MakerTexts DefaultMakerTexts();

// Parses an identity file's text; `where` names the file in messages. Unknown keys,
// values that are not strings, line breaks, NULs and values over 256 bytes are errors.
// A key left out takes its text from defaults (DefaultMakerTexts() unless given: a cross
// build's packer takes the settings of the build it runs for).
[[nodiscard]] MakerTexts ParseIdentityFile(std::string_view text, std::string_view where);
[[nodiscard]] MakerTexts ParseIdentityFile(std::string_view text, std::string_view where,
                                           MakerTexts defaults);

// folder/identity.json if there is one, else the defaults.
[[nodiscard]] MakerTexts ReadIdentityFile(const std::filesystem::path& folder);
[[nodiscard]] MakerTexts ReadIdentityFile(const std::filesystem::path& folder, MakerTexts defaults);

// The identity file's text for these values: all four keys, two-space indent, a final
// line end.
[[nodiscard]] std::string IdentityFileText(const MakerTexts& texts);

struct PluginIdentity {
  std::string name;     // the animation's name; the file is <name>.so or <name>.dll
  std::string version;  // "a.b.c.d", each part 0..65535
  MakerTexts maker;
  std::string guid;  // PluginGuid(name)

  friend bool operator==(const PluginIdentity&, const PluginIdentity&) = default;
};

[[nodiscard]] PluginIdentity MakePluginIdentity(std::string name, std::string version,
                                                MakerTexts maker);

// The four parts of identity.version. Throws IdentityError when it is not a.b.c.d.
[[nodiscard]] std::array<std::uint16_t, 4> VersionParts(std::string_view version);

using IdentityStrings = std::vector<std::pair<std::string, std::string>>;

// The version block's string table for the file fileName, in its stored order:
// Comments, CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
// LegalTrademarks, OriginalFilename, ProductName, ProductVersion, "Assembly Version".
[[nodiscard]] IdentityStrings VersionStrings(const PluginIdentity& identity,
                                             std::string_view fileName);

// The identity note's strings: the version block's, then Guid.
[[nodiscard]] IdentityStrings NoteStrings(const PluginIdentity& identity,
                                          std::string_view fileName);

// The maker's texts as an identity states them (the inverse of VersionStrings), for
// writing an identity file back. Missing keys are errors.
[[nodiscard]] MakerTexts MakerTextsOf(const IdentityStrings& strings);

}  // namespace quillora::plugin_format
