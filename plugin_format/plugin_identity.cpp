/*
 * Builds and checks the texts that name a plug-in and its maker. Maker texts start from defaults,
 * which a JSON identity file may override key by key; MakePluginIdentity joins them with a checked
 * name, a checked version and a GUID. VersionStrings and NoteStrings lay such an identity out as
 * key and value pairs, and MakerTextsOf gets the maker texts back from pairs. Refused input throws
 * IdentityError.
 */
#include "plugin_format/plugin_identity.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>
#include <nlohmann/json.hpp>

#include "plugin_format/identity_defaults.h"
#include "plugin_format/name_uuid.h"

namespace quillora::plugin_format {
namespace {

constexpr std::size_t kMaxTextBytes = 256;

// Ties keys to members by position, so the order of kMakerKeys has to match these lines. The
// pointer leads into texts; an unknown key gives null, which ParseIdentityFile turns into an
// error.
std::string* Field(MakerTexts& texts, std::string_view key) {
  if (key == kMakerKeys[0]) return &texts.companyName;
  if (key == kMakerKeys[1]) return &texts.legalCopyright;
  if (key == kMakerKeys[2]) return &texts.fileDescription;
  if (key == kMakerKeys[3]) return &texts.productName;
  return nullptr;
}

// The limit counts bytes, not characters: 256 pass and 257 throw. Empty text passes.
void CheckText(const std::string& value, const std::string& where) {
  if (value.size() > kMaxTextBytes) {
    throw IdentityError(where + ": " + std::to_string(value.size()) + " bytes, at most " +
                        std::to_string(kMaxTextBytes));
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\n' || c == '\r' || c == '\0') {
      throw IdentityError(where + ": a line break or NUL at byte " + std::to_string(i) +
                          ", expected one line of text");
    }
  }
}

}  // namespace

MakerTexts DefaultMakerTexts() {
  return {kDefaultCompanyName, kDefaultCopyright, kDefaultDescription, kDefaultProductName};
}

MakerTexts ParseIdentityFile(std::string_view text, std::string_view where) {
  return ParseIdentityFile(text, where, DefaultMakerTexts());
}

// Keys missing from the file keep their value from defaults. Changes go to a local object, so an
// error part-way hands nothing back.
MakerTexts ParseIdentityFile(std::string_view text, std::string_view where, MakerTexts defaults) {
  const std::string file(where);
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    throw IdentityError(file + ": not JSON (" + error.what() + ")");
  }
  if (!json.is_object()) throw IdentityError(file + ": expected a JSON object of strings");
  MakerTexts texts = std::move(defaults);
  for (const auto& [key, value] : json.items()) {
    std::string* field = Field(texts, key);
    if (field == nullptr) {
      throw IdentityError(
          file + ": unknown key \"" + key +
          "\", expected CompanyName, LegalCopyright, FileDescription or ProductName");
    }
    // Tested first because get would otherwise throw the JSON library's own type error.
    if (!value.is_string()) throw IdentityError(file + ": \"" + key + "\" is not a string");
    *field = value.get<std::string>();
    CheckText(*field, file + ": \"" + key + "\"");
  }
  return texts;
}

MakerTexts ReadIdentityFile(const std::filesystem::path& folder) {
  return ReadIdentityFile(folder, DefaultMakerTexts());
}

MakerTexts ReadIdentityFile(const std::filesystem::path& folder, MakerTexts defaults) {
  const std::filesystem::path path = folder / kIdentityFileName;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return defaults;
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw IdentityError(std::string(kIdentityFileName) + ": cannot be opened");
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (text.size() > 64 * 1024) {
    throw IdentityError(std::string(kIdentityFileName) + ": " + std::to_string(text.size()) +
                        " bytes, more than an identity file needs (64 KiB)");
  }
  return ParseIdentityFile(text, kIdentityFileName, std::move(defaults));
}

std::string IdentityFileText(const MakerTexts& texts) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  MakerTexts copy = texts;
  // Field needs an object it may point into for writing, hence the copy; ordered_json keeps the
  // keys in the order of kMakerKeys.
  for (std::string_view key : kMakerKeys) json[std::string(key)] = *Field(copy, key);
  return json.dump(2) + "\n";
}

std::array<std::uint16_t, 4> VersionParts(std::string_view version) {
  std::array<std::uint16_t, 4> parts{};
  std::size_t start = 0;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    // The last part takes the rest of the text, so 1.2.3.4.5 leaves 4.5, whose dot fails the digit
    // test. With too few dots, as in 1.2, find gives npos and the part stays empty.
    const std::size_t dot = index + 1 < parts.size() ? version.find('.', start) : version.size();
    const std::string_view part =
        version.substr(start, dot == std::string_view::npos ? 0 : dot - start);
    std::uint32_t value = 0;
    // At most five digits keep value within 32 bits: 99999 is computed exactly and then refused
    // for exceeding 65535.
    bool valid = !part.empty() && part.size() <= 5;
    for (char c : part) {
      valid = valid && c >= '0' && c <= '9';
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!valid || value > 65535 || dot == std::string_view::npos) {
      throw IdentityError("version \"" + std::string(version) +
                          "\" is not four numbers 0-65535 separated by dots, such as 1.0.0.0");
    }
    parts[index] = static_cast<std::uint16_t>(value);
    start = dot + 1;
  }
  return parts;
}

// The version is parsed only to refuse a bad one; the numbers are dropped and the text is kept.
PluginIdentity MakePluginIdentity(std::string name, std::string version, MakerTexts maker) {
  (void)VersionParts(version);
  CheckText(name, "name");
  // Has to come before the return, which moves name away. Neither version nor maker goes into it.
  std::string guid = PluginGuid(name);
  return {std::move(name), std::move(version), std::move(maker), std::move(guid)};
}

// The file name serves as both InternalName and OriginalFilename. Comments and LegalTrademarks are
// listed although empty.
IdentityStrings VersionStrings(const PluginIdentity& identity, std::string_view fileName) {
  const std::string file(fileName);
  return {{"Comments", ""},
          {"CompanyName", identity.maker.companyName},
          {"FileDescription", identity.maker.fileDescription},
          {"FileVersion", identity.version},
          {"InternalName", file},
          {"LegalCopyright", identity.maker.legalCopyright},
          {"LegalTrademarks", ""},
          {"OriginalFilename", file},
          {"ProductName", identity.maker.productName},
          {"ProductVersion", identity.version},
          {"Assembly Version", identity.version}};
}

IdentityStrings NoteStrings(const PluginIdentity& identity, std::string_view fileName) {
  IdentityStrings strings = VersionStrings(identity, fileName);
  strings.emplace_back("Guid", identity.guid);
  return strings;
}

// Picks the maker texts out of a list such as VersionStrings makes. The first entry with a key
// counts, an empty value is accepted and a missing key throws.
MakerTexts MakerTextsOf(const IdentityStrings& strings) {
  MakerTexts texts;
  for (std::string_view key : kMakerKeys) {
    const auto found = std::find_if(strings.begin(), strings.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found == strings.end()) {
      throw IdentityError("the identity has no " + std::string(key));
    }
    *Field(texts, key) = found->second;
  }
  return texts;
}

}  // namespace quillora::plugin_format
