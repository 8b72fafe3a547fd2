#pragma once
// Small ELF64 and PE32+ files built byte by byte, for the identity reader's tests and
// the fuzz seeds: an ELF file whose only contents are the identity note, its section
// names and three section headers; a PE file with one section .rsrc holding a resource
// tree of depth three and a version block. The offsets that tests damage are named.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::tests {

using Bytes = std::vector<std::byte>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline void Put(Bytes& bytes, std::size_t at, std::uint64_t value, unsigned width) {
  if (bytes.size() < at + width) bytes.resize(at + width);
  for (unsigned i = 0; i < width; ++i) bytes[at + i] = std::byte((value >> (8 * i)) & 0xFF);
}
inline void Put16(Bytes& b, std::size_t at, std::uint64_t v) { Put(b, at, v, 2); }
inline void Put32(Bytes& b, std::size_t at, std::uint64_t v) { Put(b, at, v, 4); }
inline void Put64(Bytes& b, std::size_t at, std::uint64_t v) { Put(b, at, v, 8); }
inline void Append(Bytes& bytes, std::string_view text) {
  for (const char c : text) bytes.push_back(std::byte(static_cast<unsigned char>(c)));
}
inline void Pad4(Bytes& bytes) {
  while (bytes.size() % 4 != 0) bytes.push_back(std::byte{0});
}

inline const Pairs kStrings = {
    {"CompanyName", "Example"}, {"FileVersion", "1.2.3.4"}, {"Comments", ""}};

// ---- ELF ---------------------------------------------------------------------------------

// An ELF64 header, the identity note section, the section names and three section
// headers (null, .shstrtab, .note.quillora.identity), with the offsets the cases damage.
struct Elf {
  Bytes bytes;
  std::size_t noteAt = 0;  // the note's header (namesz, descsz, type)
  std::size_t descAt = 0;
  std::size_t descSize = 0;
  std::size_t noteSize = 0;      // the note section's bytes
  std::size_t sectionsAt = 0;    // e_shoff
  std::size_t noteHeaderAt = 0;  // the note section's header
};

inline Elf MakeElf(const Pairs& strings = kStrings, bool withNote = true) {
  Elf elf;
  Bytes& b = elf.bytes;
  b.resize(64);
  std::memcpy(b.data(),
              "\x7f"
              "ELF",
              4);
  b[4] = std::byte{2};  // ELFCLASS64
  b[5] = std::byte{1};  // little-endian
  b[6] = std::byte{1};
  elf.noteAt = b.size();
  std::string desc;
  for (const auto& [key, value] : strings) desc += key + '\0' + value + '\0';
  Put32(b, elf.noteAt, 9);
  Put32(b, elf.noteAt + 4, desc.size());
  Put32(b, elf.noteAt + 8, 1);
  Append(b, std::string_view("Quillora\0\0\0\0", 12));
  elf.descAt = b.size();
  elf.descSize = desc.size();
  Append(b, desc);
  Pad4(b);
  const std::size_t noteSize = b.size() - elf.noteAt;
  elf.noteSize = noteSize;
  const std::size_t namesAt = b.size();
  const std::string names = std::string("\0.shstrtab\0", 11) +
                            (withNote ? ".note.quillora.identity" : ".note.other.things") + '\0';
  Append(b, names);
  while (b.size() % 8 != 0) b.push_back(std::byte{0});
  elf.sectionsAt = b.size();
  b.resize(b.size() + 3 * 64);
  const std::size_t names1 = elf.sectionsAt + 64;
  Put32(b, names1, 1);
  Put32(b, names1 + 4, 3);  // SHT_STRTAB
  Put64(b, names1 + 0x18, namesAt);
  Put64(b, names1 + 0x20, names.size());
  elf.noteHeaderAt = elf.sectionsAt + 128;
  Put32(b, elf.noteHeaderAt, 11);
  Put32(b, elf.noteHeaderAt + 4, 7);  // SHT_NOTE
  Put64(b, elf.noteHeaderAt + 0x18, elf.noteAt);
  Put64(b, elf.noteHeaderAt + 0x20, noteSize);
  Put64(b, 0x28, elf.sectionsAt);
  Put16(b, 0x3A, 64);
  Put16(b, 0x3C, 3);
  Put16(b, 0x3E, 1);
  return elf;
}

// ---- PE ----------------------------------------------------------------------------------

// One entry of a version block: header, key, value, children, each 4-aligned.
inline Bytes VersionEntry(std::u16string_view key, const Bytes& value, std::uint16_t valueLength,
                          std::uint16_t type, const std::vector<Bytes>& children) {
  Bytes b(6);
  for (const char16_t c : key) Put16(b, b.size(), c);
  Put16(b, b.size(), 0);
  Pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    Pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  Put16(b, 0, b.size());
  Put16(b, 2, valueLength);
  Put16(b, 4, type);
  return b;
}

inline Bytes Utf16(std::u16string_view text) {
  Bytes b;
  for (const char16_t c : text) Put16(b, b.size(), c);
  Put16(b, b.size(), 0);
  return b;
}

inline Bytes MakeVersionBlock(
    const std::vector<std::pair<std::u16string, std::u16string>>& strings) {
  Bytes fixed;
  Put32(fixed, 0, 0xFEEF04BD);
  Put32(fixed, 4, 0x10000);
  Put32(fixed, 8, (1u << 16) | 2);  // 1.2.3.4
  Put32(fixed, 12, (3u << 16) | 4);
  Put32(fixed, 16, (5u << 16) | 6);  // 5.6.7.8
  Put32(fixed, 20, (7u << 16) | 8);
  fixed.resize(52);
  std::vector<Bytes> entries;
  for (const auto& [key, value] : strings) {
    const Bytes text = Utf16(value);
    entries.push_back(VersionEntry(key, text, static_cast<std::uint16_t>(text.size() / 2), 1, {}));
  }
  const Bytes table = VersionEntry(u"000004b0", {}, 0, 1, entries);
  const Bytes stringInfo = VersionEntry(u"StringFileInfo", {}, 0, 1, {table});
  Bytes translation;
  Put32(translation, 0, 0x04B00000);
  const Bytes var = VersionEntry(u"Translation", translation, 4, 0, {});
  const Bytes varInfo = VersionEntry(u"VarFileInfo", {}, 0, 1, {var});
  return VersionEntry(u"VS_VERSION_INFO", fixed, 52, 0, {stringInfo, varInfo});
}

// DOS header, PE32+ headers with one section .rsrc holding a resource tree of depth
// three (RT_VERSION -> 1 -> language 0 -> data) and the version block.
struct Pe {
  Bytes bytes;
  std::size_t coffAt = 0;
  std::size_t optionalAt = 0;
  std::size_t sectionAt = 0;  // the section header
  std::size_t rsrcAt = 0;     // the resource section's bytes in the file
  std::size_t versionAt = 0;  // the version block in the file
  std::uint32_t rsrcRva = 0x1000;
  // Offsets within the resource section.
  static constexpr std::size_t kNamesDir = 0x18;
  static constexpr std::size_t kLanguagesDir = 0x30;
  static constexpr std::size_t kDataEntry = 0x48;
  static constexpr std::size_t kVersion = 0x58;
};

inline const std::vector<std::pair<std::u16string, std::u16string>> kPeStrings = {
    {u"CompanyName", u"Example \u00c5b"}, {u"FileVersion", u"1.2.3.4"}, {u"Comments", u""}};

inline Pe MakePe(const Bytes& version = MakeVersionBlock(kPeStrings)) {
  Pe pe;
  Bytes& b = pe.bytes;
  b.resize(0x200);
  b[0] = std::byte{'M'};
  b[1] = std::byte{'Z'};
  Put32(b, 0x3C, 0x40);
  std::memcpy(b.data() + 0x40, "PE\0\0", 4);
  pe.coffAt = 0x44;
  Put16(b, pe.coffAt, 0x8664);
  Put16(b, pe.coffAt + 2, 1);
  Put16(b, pe.coffAt + 16, 240);
  pe.optionalAt = pe.coffAt + 20;
  Put16(b, pe.optionalAt, 0x20B);
  Put32(b, pe.optionalAt + 108, 16);
  Put32(b, pe.optionalAt + 112 + 16, pe.rsrcRva);
  pe.sectionAt = pe.optionalAt + 240;
  std::memcpy(b.data() + pe.sectionAt, ".rsrc", 5);
  pe.rsrcAt = 0x200;
  const std::size_t rsrcSize = Pe::kVersion + version.size();
  Put32(b, pe.sectionAt + 8, rsrcSize);
  Put32(b, pe.sectionAt + 12, pe.rsrcRva);
  Put32(b, pe.sectionAt + 16, rsrcSize);
  Put32(b, pe.sectionAt + 20, pe.rsrcAt);
  Put32(b, pe.optionalAt + 112 + 20, rsrcSize);
  const std::size_t r = pe.rsrcAt;
  Put16(b, r + 14, 1);
  Put32(b, r + 16, 16);
  Put32(b, r + 20, 0x80000000u | Pe::kNamesDir);
  Put16(b, r + Pe::kNamesDir + 14, 1);
  Put32(b, r + Pe::kNamesDir + 16, 1);
  Put32(b, r + Pe::kNamesDir + 20, 0x80000000u | Pe::kLanguagesDir);
  Put16(b, r + Pe::kLanguagesDir + 14, 1);
  Put32(b, r + Pe::kLanguagesDir + 16, 0);
  Put32(b, r + Pe::kLanguagesDir + 20, Pe::kDataEntry);
  Put32(b, r + Pe::kDataEntry, pe.rsrcRva + Pe::kVersion);
  Put32(b, r + Pe::kDataEntry + 4, version.size());
  pe.versionAt = r + Pe::kVersion;
  b.resize(pe.versionAt);
  b.insert(b.end(), version.begin(), version.end());
  return pe;
}

}  // namespace quillora::tests
