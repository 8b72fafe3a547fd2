/*
 * Reads the strings and version data that a plug-in binary carries about itself, from an ELF note
 * section or a Windows version resource. ReadModuleIdentity picks the format from the bytes and
 * passes them to one reader per format; both add their strings through AddString, so the same
 * limits and key rules hold for either. A file without an identity gives std::nullopt, while a
 * malformed or oversized one ends in ModuleIdentityError. Sizes read from the file are compared
 * with what is left of the enclosing range, rather than added first.
 */
#include "plugin_format/module_identity.h"

#include "plugin_format/checked_bytes.h"
#include "plugin_format/elf_image.h"
#include "plugin_format/format_names.h"
#include "plugin_format/pe_image.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <system_error>

namespace quillora::plugin_format {

namespace {

// Doubles as the error handler that ReadModuleIdentity gives to CheckedBytes, so failed reads and
// the checks here report the same exception type.
[[noreturn]] void Fail(const std::string& message) { throw ModuleIdentityError(message); }

using Bytes = CheckedBytes;

// Rounds up to a multiple of 4: 13 becomes 16 and 16 stays 16. A 32-bit size is widened to 64 bits
// before the addition, so even 0xFFFFFFFF cannot wrap to 0.
std::uint64_t Align4(std::uint64_t value) { return (value + 3) & ~std::uint64_t{3}; }

void AddString(ModuleIdentity& identity, std::string key, std::string value,
               const IdentityLimits& limits, std::uint64_t offset) {
  // Tested before adding, so exactly maxStrings entries are accepted and the next one fails.
  if (identity.strings.size() >= limits.maxStrings) {
    Fail("more than " + std::to_string(limits.maxStrings) +
         " identity strings (entry at byte offset " + std::to_string(offset) + ")");
  }
  if (key.empty())
    Fail("identity string at byte offset " + std::to_string(offset) + " has an empty key");
  // Find returns the first match, so a second value under the same key could never be looked up;
  // it is refused instead.
  if (identity.Find(key) != nullptr) {
    Fail("identity key \"" + key + "\" appears twice (again at byte offset " +
         std::to_string(offset) + ")");
  }
  // The moves come last because the messages above still need the key.
  identity.strings.emplace_back(std::move(key), std::move(value));
}

// ---- ELF -------------------------------------------------------------------------------

constexpr std::string_view kNoteSection = kIdentitySection;
constexpr std::string_view kNoteOwner = kIdentityOwner;
constexpr std::uint32_t kNoteType = kIdentityNoteType;

// The desc of the identity note: key NUL value NUL, back to back.
void ReadNoteStrings(const Bytes& file, std::uint64_t at, std::uint64_t size,
                     ModuleIdentity& identity, const IdentityLimits& limits) {
  // size is the desc size without padding, so the zero bytes that fill the desc up to 4 are not
  // taken for strings. With the 8 bytes "Name" NUL "ab" NUL, the value starts at 5 and at reaches
  // end at 8. An empty desc adds nothing.
  const std::uint64_t end = at + size;
  while (at < end) {
    std::array<std::string, 2> pair;
    const std::uint64_t entryAt = at;
    for (std::string& text : pair) {
      // The view stops at the end of the desc, so the search for a NUL cannot run into the next
      // note.
      const std::string_view rest = file.Text(at, end - at, "identity note string");
      const std::size_t nul = rest.find('\0');
      if (nul == std::string_view::npos) {
        Fail("identity note: the string at byte offset " + std::to_string(at) +
             " has no terminating NUL before the note ends at " + std::to_string(end));
      }
      if (nul > limits.maxStringBytes) {
        Fail("identity note: the string at byte offset " + std::to_string(at) + " has " +
             std::to_string(nul) + " bytes, more than " + std::to_string(limits.maxStringBytes));
      }
      text.assign(rest.substr(0, nul));
      at += nul + 1;
      // Only the key needs this test: after a value, reaching the end is the normal finish. An
      // empty value still has its own NUL and passes.
      if (&text == &pair[0] && at >= end) {
        Fail("identity note: key \"" + pair[0] + "\" at byte offset " + std::to_string(entryAt) +
             " has no value");
      }
    }
    AddString(identity, std::move(pair[0]), std::move(pair[1]), limits, entryAt);
  }
}

// Finds the section by name, then the note in it by owner and type. If either is absent the result
// is std::nullopt; if either occurs twice it is an error, since nothing would tell which one
// counts.
std::optional<ModuleIdentity> ReadElfIdentity(const Bytes& file, const IdentityLimits& limits) {
  const elf::Reader reader(file, {.maxSections = limits.maxSections});
  const elf::Section* note = nullptr;
  for (std::size_t index = 0; index < reader.Sections().size(); ++index) {
    const elf::Section& section = reader.Sections()[index];
    if (section.name != kNoteSection) continue;
    if (note != nullptr) {
      Fail("sections " + std::to_string(note - reader.Sections().data()) + " and " +
           std::to_string(index) + " are both named " + std::string(kNoteSection));
    }
    // The scan goes on after a match so that a second section of the same name is noticed.
    note = &section;
  }
  if (note == nullptr) return std::nullopt;
  if (note->type != elf::kShtNote) {
    Fail(std::string(kNoteSection) + " has section type " + std::to_string(note->type) +
         ", expected SHT_NOTE (7)");
  }
  const std::uint64_t noteAt = note->offset;
  const std::uint64_t noteSize = note->size;
  if (noteSize > limits.maxNoteBytes) {
    Fail(std::string(kNoteSection) + " has " + std::to_string(noteSize) + " bytes, more than " +
         std::to_string(limits.maxNoteBytes));
  }
  // Checks the whole section against the file once, so the walk below only has to measure against
  // the section's end.
  file.Need(noteAt, noteSize, kNoteSection);

  ModuleIdentity identity;
  identity.format = PluginKind::kElf;
  identity.source = std::string(kNoteSection);
  bool found = false;
  const std::uint64_t end = noteAt + noteSize;
  for (std::uint64_t at = noteAt; at < end;) {
    if (end - at < 12) {
      Fail("note at byte offset " + std::to_string(at) + " needs a 12-byte header, " +
           std::to_string(end - at) + " bytes are left in " + std::string(kNoteSection));
    }
    const std::uint32_t nameSize = file.U32(at, "note namesz");
    const std::uint32_t descSize = file.U32(at + 4, "note descsz");
    const std::uint32_t noteType = file.U32(at + 8, "note type");
    const std::uint64_t nameAt = at + 12;
    const std::uint64_t descAt = nameAt + Align4(nameSize);
    // The order of the tests matters: the first shows that descAt is not past end, without which
    // end - descAt would wrap to a huge number and let the desc through. Padding counts too, so
    // the last note must be padded inside the section.
    if (Align4(nameSize) > end - nameAt || Align4(descSize) > end - descAt) {
      Fail("note at byte offset " + std::to_string(at) + " (namesz " + std::to_string(nameSize) +
           ", descsz " + std::to_string(descSize) + ") runs past the end of " +
           std::string(kNoteSection) + " at byte offset " + std::to_string(end));
    }
    const std::string_view owner = file.Text(nameAt, nameSize, "note owner");
    // namesz includes the owner's NUL: "Quillora" has 9 bytes, padded to 12, so its desc starts 24
    // bytes into the note. Notes of another owner or type are stepped over.
    if (noteType == kNoteType && owner.size() == kNoteOwner.size() + 1 &&
        owner.substr(0, kNoteOwner.size()) == kNoteOwner && owner.back() == '\0') {
      if (found) Fail("a second identity note at byte offset " + std::to_string(at));
      found = true;
      ReadNoteStrings(file, descAt, descSize, identity, limits);
    }
    // Moves on by at least the 12-byte header, so the loop ends even if both sizes are 0.
    at = descAt + Align4(descSize);
  }
  if (!found) return std::nullopt;
  return identity;
}

// ---- PE --------------------------------------------------------------------------------

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kMaxKeyChars = 256;

// One parsed entry of the version block's tree. After VersionReader::Block, at < valueAt <=
// childrenAt <= end holds, and end is exclusive. A file offset is the position here plus the
// version block's base.
struct VersionBlock {
  std::uint64_t at = 0;  // offsets within the version block
  std::uint64_t end = 0;
  std::uint16_t valueLength = 0;
  std::uint16_t type = 0;
  std::u16string key;
  std::uint64_t valueAt = 0;
  // Equals end when nothing follows the value, so a loop over the children does not run.
  std::uint64_t childrenAt = 0;
};

// UTF-16LE code units to UTF-8; an unpaired surrogate is an error.
std::string Utf8(const std::u16string& units, std::uint64_t offset) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t code = units[i];
    // A high surrogate as the last unit fails the i + 1 test before anything past the text is
    // read, and falls into the error branch.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half gives 10 bits. D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600, written
      // below as F0 9F 98 80. The extra increment skips the low half.
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      Fail("version block text at byte offset " + std::to_string(offset) +
           " holds an unpaired UTF-16 surrogate " + Hex(code));
    }
    // The first byte marks the length of the sequence and each later one carries 6 bits: 0xE9
    // becomes C3 A9, and 0x20AC becomes E2 82 AC.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Parses single entries of one version block; walking from entry to entry is left to
// ReadVersionBlock. It keeps a reference to the file's CheckedBytes, which must outlive it.
class VersionReader {
 public:
  VersionReader(const Bytes& file, std::uint64_t base, std::uint64_t size)
      : file_(file), base_(base), size_(size) {}

  // The block that starts at `at` and must end by `limit`.
  [[nodiscard]] VersionBlock Block(std::uint64_t at, std::uint64_t limit) const {
    const std::string where = "version block entry at byte offset " + std::to_string(base_ + at);
    // at must not be greater than limit, or the subtraction wraps. The loops in ReadVersionBlock
    // ensure this by testing at before each call.
    if (limit - at < 6) Fail(where + ": its 6-byte header runs past its parent");
    VersionBlock block;
    block.at = at;
    const std::uint16_t length = file_.U16(base_ + at, "wLength");
    block.valueLength = file_.U16(base_ + at + 2, "wValueLength");
    block.type = file_.U16(base_ + at + 4, "wType");
    // Besides keeping end behind the header, this minimum makes every loop that steps to an
    // entry's end move forward.
    if (length < 6)
      Fail(where + ": wLength " + std::to_string(length) + " is below its header's 6 bytes");
    if (length > limit - at) {
      Fail(where + ": wLength " + std::to_string(length) + " runs past its parent, which ends " +
           std::to_string(limit - at) + " bytes on");
    }
    block.end = at + length;
    std::uint64_t cursor = at + 6;
    for (;;) {
      // Two bytes must remain before each unit is read, so a key without a NUL stops at the
      // entry's own end and not in its neighbour.
      if (block.end - cursor < 2) Fail(where + ": its key has no terminating NUL");
      const std::uint16_t unit = file_.U16(base_ + cursor, "key");
      cursor += 2;
      if (unit == 0) break;
      if (block.key.size() >= kMaxKeyChars) {
        Fail(where + ": its key is longer than " + std::to_string(kMaxKeyChars) + " characters");
      }
      block.key.push_back(static_cast<char16_t>(unit));
    }
    // Padding is counted from the version block's start. In the root, the header (6 bytes) and
    // "VS_VERSION_INFO" with its NUL (32) end at 38, so the value starts at 40, and a 52-byte
    // value puts the children at 92. The clamp allows an entry that ends without padding.
    block.valueAt = std::min(Align4(cursor), block.end);
    // Text values count UTF-16 units, binary ones bytes.
    const std::uint64_t valueBytes =
        block.type == 1 ? std::uint64_t{block.valueLength} * 2 : block.valueLength;
    if (valueBytes > block.end - block.valueAt) {
      Fail(where + ": its value of " + std::to_string(valueBytes) +
           " bytes runs past the entry's end at byte offset " + std::to_string(base_ + block.end));
    }
    block.childrenAt = std::min(Align4(block.valueAt + valueBytes), block.end);
    return block;
  }

  // The text value of a String entry, up to its NUL.
  [[nodiscard]] std::string TextValue(const VersionBlock& block,
                                      const IdentityLimits& limits) const {
    std::u16string units;
    // Follows the same unit rule as Block, whose size check already keeps these reads inside the
    // entry. For a binary value an odd last byte is ignored.
    const std::uint64_t count = block.type == 1 ? block.valueLength : block.valueLength / 2;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint16_t unit = file_.U16(base_ + block.valueAt + 2 * i, "string value");
      if (unit == 0) break;
      units.push_back(static_cast<char16_t>(unit));
    }
    std::string text = Utf8(units, base_ + block.valueAt);
    // The limit applies to the UTF-8 bytes, as for ELF, not to the UTF-16 units.
    if (text.size() > limits.maxStringBytes) {
      Fail("version block string at byte offset " + std::to_string(base_ + block.at) + " has " +
           std::to_string(text.size()) + " bytes, more than " +
           std::to_string(limits.maxStringBytes));
    }
    return text;
  }

  [[nodiscard]] std::uint64_t Base() const noexcept { return base_; }
  [[nodiscard]] std::uint64_t Size() const noexcept { return size_; }
  [[nodiscard]] const Bytes& File() const noexcept { return file_; }

 private:
  const Bytes& file_;
  std::uint64_t base_;
  std::uint64_t size_;
};

std::string VersionText(std::uint32_t high, std::uint32_t low) {
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
         std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

// Reads the optional fixed part and then the strings of a single string table; the strings of
// other tables are not merged in.
ModuleIdentity ReadVersionBlock(const Bytes& file, std::uint64_t base, std::uint64_t size,
                                const IdentityLimits& limits) {
  const VersionReader reader(file, base, size);
  const VersionBlock root = reader.Block(0, size);
  if (root.key != u"VS_VERSION_INFO") {
    Fail("version block at byte offset " + std::to_string(base) + " has the key \"" +
         Utf8(root.key, base) + "\", expected \"VS_VERSION_INFO\"");
  }
  ModuleIdentity identity;
  identity.format = PluginKind::kPe;
  // A root without a value is accepted: the version and flag fields keep their defaults and the
  // strings are still read.
  if (root.valueLength != 0) {
    // The reads below use the first 44 bytes of the fixed part, so this minimum covers them. A
    // longer part is accepted.
    if (root.valueLength < 52) {
      Fail("version block at byte offset " + std::to_string(base) + ": a fixed part of " +
           std::to_string(root.valueLength) + " bytes, expected 52");
    }
    const std::uint64_t fixed = base + root.valueAt;
    const std::uint32_t signature = file.U32(fixed, "VS_FIXEDFILEINFO signature");
    if (signature != kFixedFileInfoSignature) {
      Fail("version block fixed part at byte offset " + std::to_string(fixed) + " has signature " +
           Hex(signature) + ", expected 0xfeef04bd");
    }
    identity.fileVersion =
        VersionText(file.U32(fixed + 8, "file version"), file.U32(fixed + 12, "file version"));
    identity.fileFlagsMask = file.U32(fixed + 24, "dwFileFlagsMask");
    identity.fileFlags = file.U32(fixed + 28, "dwFileFlags");
    identity.fileOs = file.U32(fixed + 32, "dwFileOS");
    identity.fileType = file.U32(fixed + 36, "dwFileType");
    identity.fileSubtype = file.U32(fixed + 40, "dwFileSubtype");
    identity.productVersion = VersionText(file.U32(fixed + 16, "product version"),
                                          file.U32(fixed + 20, "product version"));
  }

  // Fixed depth: root -> StringFileInfo -> string tables -> strings. Each step moves on
  // by at least the 6-byte header of the entry it read.
  std::optional<VersionBlock> chosen;
  for (std::uint64_t at = root.childrenAt; at < root.end;) {
    const VersionBlock child = reader.Block(at, root.end);
    if (child.key == u"StringFileInfo") {
      for (std::uint64_t tableAt = child.childrenAt; tableAt < child.end;) {
        const VersionBlock table = reader.Block(tableAt, child.end);
        // The first table is the fallback, and the first one keyed "000004b0" replaces it. Once
        // such a table is chosen, later ones change nothing, so the result depends on file order
        // only among equals.
        if (!chosen.has_value() || (chosen->key != u"000004b0" && table.key == u"000004b0")) {
          chosen = table;
        }
        // The rounding may step past child.end after the last table; the loop condition catches
        // that before Block subtracts.
        tableAt = Align4(table.end);
      }
    }
    at = Align4(child.end);
  }
  // A version block without string tables still counts as an identity, with the fixed part's data
  // and no strings.
  if (!chosen.has_value()) {
    identity.source = "VERSIONINFO";
    return identity;
  }
  identity.source = "VERSIONINFO " + Utf8(chosen->key, base + chosen->at);
  for (std::uint64_t at = chosen->childrenAt; at < chosen->end;) {
    const VersionBlock entry = reader.Block(at, chosen->end);
    AddString(identity, Utf8(entry.key, base + entry.at), reader.TextValue(entry, limits), limits,
              base + entry.at);
    at = Align4(entry.end);
  }
  return identity;
}

// Walks the three levels of the resource tree to the version data. A missing directory, type, name
// or language gives std::nullopt, while an entry of the wrong sort, data at level 1 or 2 or a
// directory at level 3, is an error.
std::optional<ModuleIdentity> ReadPeIdentity(const Bytes& file, const IdentityLimits& limits) {
  const pe::Headers headers = pe::ReadHeaders(file);
  const std::uint32_t resourceRva = headers.Directory(pe::kResourceDirectory).address;
  if (resourceRva == 0) return std::nullopt;
  const pe::Mapped resources =
      pe::MapRva(file, headers.sections, resourceRva, 16, "resource directory");
  const std::uint64_t base = resources.offset;
  const std::uint64_t size = resources.available;

  // Level 1: the type RT_VERSION; level 2: the name, ID 1 if there is one; level 3: the
  // first language, which must be the data.
  const auto subdirectory = [&](const pe::DirectoryEntry& entry, int level) {
    // The flag bit in target tells a directory from data; the remaining bits are an offset from
    // the start of the resource directory.
    if ((entry.target & pe::kSubdirectoryFlag) == 0) {
      Fail("resource entry at level " + std::to_string(level) +
           " points at data, expected a directory (offset " + Hex(entry.target) + ")");
    }
    return entry.target & ~pe::kSubdirectoryFlag;
  };
  const std::vector<pe::DirectoryEntry> types =
      pe::ReadResourceDirectory(file, base, size, 0, 1, limits.maxResourceEntries);
  const auto version =
      std::find_if(types.begin(), types.end(),
                   [](const pe::DirectoryEntry& entry) { return entry.name == kRtVersion; });
  if (version == types.end()) return std::nullopt;
  const std::vector<pe::DirectoryEntry> names = pe::ReadResourceDirectory(
      file, base, size, subdirectory(*version, 1), 2, limits.maxResourceEntries);
  if (names.empty()) return std::nullopt;
  const auto one = std::find_if(names.begin(), names.end(),
                                [](const pe::DirectoryEntry& entry) { return entry.name == 1; });
  // Without an ID 1 the first name listed is used; names is not empty here, so front() is valid.
  const pe::DirectoryEntry& name = one != names.end() ? *one : names.front();
  const std::vector<pe::DirectoryEntry> languages = pe::ReadResourceDirectory(
      file, base, size, subdirectory(name, 2), 3, limits.maxResourceEntries);
  if (languages.empty()) return std::nullopt;
  const pe::DirectoryEntry& language = languages.front();
  if ((language.target & pe::kSubdirectoryFlag) != 0) {
    Fail("resource entry at level 3 points at another directory (offset " +
         Hex(language.target & ~pe::kSubdirectoryFlag) + "), expected the version data");
  }
  // The first test must come first: it keeps size - language.target from wrapping. Together they
  // leave 16 bytes for the entry.
  if (language.target > size || size - language.target < 16) {
    Fail("resource data entry at offset " + Hex(language.target) +
         " runs past the resource section's " + std::to_string(size) + " bytes");
  }
  // Directory offsets count from base, but the data's own address is an RVA, so it has to be
  // mapped through the section table below.
  const std::uint32_t dataRva = file.U32(base + language.target, "version data RVA");
  const std::uint32_t dataSize = file.U32(base + language.target + 4, "version data size");
  // Checked before mapping, so an oversized block is reported by its size and never parsed.
  if (dataSize > limits.maxVersionBytes) {
    Fail("the version block has " + std::to_string(dataSize) + " bytes, more than " +
         std::to_string(limits.maxVersionBytes));
  }
  const pe::Mapped data = pe::MapRva(file, headers.sections, dataRva, dataSize, "version block");
  return ReadVersionBlock(file, data.offset, dataSize, limits);
}

}  // namespace

// Linear search by exact, case-sensitive key. The pointer refers into strings and is valid only
// until that vector changes or the identity is destroyed; a missing key gives nullptr.
const std::string* ModuleIdentity::Find(std::string_view key) const {
  for (const auto& [name, value] : strings) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<ModuleIdentity> ReadModuleIdentity(std::span<const std::byte> bytes,
                                                 const IdentityLimits& limits) {
  const Bytes file(bytes, &Fail);
  PluginKind kind{};
  // KindOfFile reports failure with PluginFileError; it is rethrown with the same text so that
  // callers need to catch only ModuleIdentityError.
  try {
    kind = KindOfFile(bytes);
  } catch (const PluginFileError& failure) {
    Fail(failure.what());
  }
  return kind == PluginKind::kElf ? ReadElfIdentity(file, limits) : ReadPeIdentity(file, limits);
}

}  // namespace quillora::plugin_format
