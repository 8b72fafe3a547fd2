/*
 * Decodes the headers of a 64-bit little-endian ELF file into plain structs and answers questions
 * about its sections, symbols and addresses. The free functions read one header or name at a given
 * offset and leave judging the values to their caller. Reader builds on them: its constructor
 * checks class and encoding, then fills the segment and section lists, from which PlaceOf and
 * Symbols work afterwards. Symbols also goes back to the CheckedBytes for the entries, so that
 * object must outlive the Reader.
 */
#include "plugin_format/elf_image.h"

#include <algorithm>

namespace quillora::plugin_format::elf {

namespace {

// One Elf64_Sym: 4 + 1 + 1 + 2 + 8 + 8 bytes, the last eight being st_size, which is not read.
constexpr std::uint64_t kSymbolSize = 24;
// Bounds the search for a symbol name's NUL; a longer name fails instead of being cut, unlike a
// section name.
constexpr std::uint64_t kMaxNameBytes = 4096;

}  // namespace

FileHeader ReadFileHeader(const CheckedBytes& file) {
  // The values fill FileHeader by position, so their order must stay that of its members.
  return {file.U64(0x20, "e_phoff"),   file.U16(0x36, "e_phentsize"), file.U16(0x38, "e_phnum"),
          file.U64(0x28, "e_shoff"),   file.U16(0x3A, "e_shentsize"), file.U16(0x3C, "e_shnum"),
          file.U16(0x3E, "e_shstrndx")};
}

Program ReadProgramHeader(const CheckedBytes& file, std::uint64_t at) {
  // By position again; p_flags at 4, p_paddr at 24 and p_align at 48 are skipped.
  return {at,
          file.U32(at, "p_type"),
          file.U64(at + 8, "p_offset"),
          file.U64(at + 16, "p_vaddr"),
          file.U64(at + 32, "p_filesz"),
          file.U64(at + 40, "p_memsz")};
}

Section ReadSectionHeader(const CheckedBytes& file, std::uint64_t at) {
  Section section;
  section.headerAt = at;
  section.nameAt = file.U32(at, "sh_name");
  section.type = file.U32(at + 4, "sh_type");
  section.flags = file.U64(at + 8, "sh_flags");
  section.address = file.U64(at + 0x10, "sh_addr");
  section.offset = file.U64(at + 0x18, "sh_offset");
  section.size = file.U64(at + 0x20, "sh_size");
  section.link = file.U32(at + 0x28, "sh_link");
  return section;
}

NameTable ReadNameTable(const CheckedBytes& file, std::uint64_t sectionsAt,
                        std::uint16_t namesIndex) {
  // Strides by the constant rather than e_shentsize, so the caller must already have compared the
  // two and checked namesIndex against the section count.
  const std::uint64_t header = sectionsAt + std::uint64_t{namesIndex} * kSectionHeaderSize;
  const NameTable names{file.U64(header + 0x18, "section names sh_offset"),
                        file.U64(header + 0x20, "section names sh_size")};
  file.Need(names.offset, names.size, "the section name table");
  return names;
}

std::string SectionName(const CheckedBytes& file, const NameTable& names, std::uint32_t nameAt) {
  // The subtraction would wrap if nameAt exceeded names.size; callers reject that first. Without a
  // NUL, find gives npos and substr keeps all of rest.
  const std::string_view rest = file.Text(
      names.offset + nameAt, std::min<std::uint64_t>(names.size - nameAt, 256), "section name");
  return std::string(rest.substr(0, rest.find('\0')));
}

Reader::Reader(const CheckedBytes& file, const Limits& limits) : file_(file), limits_(limits) {
  file.Need(0, kHeaderSize, "ELF header");
  const std::uint8_t elfClass = file.U8(4, "ELF class");
  if (elfClass != 2) {
    file.Fail("ELF class " + std::to_string(elfClass) +
              " at byte offset 4: only 64-bit ELF (2) is read");
  }
  const std::uint8_t data = file.U8(5, "ELF data encoding");
  if (data != 1) {
    file.Fail("ELF data encoding " + std::to_string(data) +
              " at byte offset 5: only little-endian ELF (1) is read");
  }
  header_ = ReadFileHeader(file);
  ReadSegments();
  ReadSections();
}

std::vector<Symbol> Reader::Symbols(std::uint32_t kind) const {
  std::vector<Symbol> symbols;
  for (const Section& table : sections_) {
    if (table.type != kind) continue;
    const std::string where = "symbol table " + table.name;
    file_.Need(table.offset, table.size, where);
    // Whole entries only: a table of 50 bytes counts as 2, and its last 2 bytes are ignored.
    const std::uint64_t count = table.size / kSymbolSize;
    if (count > limits_.maxSymbols) {
      file_.Fail(where + " at byte offset " + std::to_string(table.offset) + " has " +
                 std::to_string(count) + " symbols, more than " +
                 std::to_string(limits_.maxSymbols));
    }
    if (table.link >= sections_.size()) {
      file_.Fail(where + ": sh_link " + std::to_string(table.link) + " names no section");
    }
    const Section& names = sections_[table.link];
    file_.Need(names.offset, names.size, where + "'s string table");
    // Entry 0 is the null symbol that ELF reserves, so a table with one entry or none adds
    // nothing.
    for (std::uint64_t i = 1; i < count; ++i) {
      const std::uint64_t at = table.offset + i * kSymbolSize;
      Symbol symbol;
      const std::uint32_t nameAt = file_.U32(at, "st_name");
      symbol.info = file_.U8(at + 4, "st_info");
      symbol.other = file_.U8(at + 5, "st_other");
      symbol.section = file_.U16(at + 6, "st_shndx");
      symbol.value = file_.U64(at + 8, "st_value");
      if (nameAt >= names.size) {
        file_.Fail(where + ": symbol " + std::to_string(i) + " at byte offset " +
                   std::to_string(at) + " has st_name " + std::to_string(nameAt) +
                   ", past the string table's " + std::to_string(names.size) + " bytes");
      }
      symbol.name = std::string(file_.CString(names.offset + nameAt, names.offset + names.size,
                                              kMaxNameBytes, "symbol name"));
      symbols.push_back(std::move(symbol));
    }
  }
  return symbols;
}

std::optional<Place> Reader::PlaceOf(std::uint64_t address) const {
  for (const Program& segment : segments_) {
    // Comparing the distance from the start avoids an end address that could wrap. With address
    // 0x2000, offset 0x1000 and fileSize 0x500, 0x2100 maps to 0x1100 with segmentEnd 0x1500,
    // while 0x2500 is outside.
    if (address >= segment.address && address - segment.address < segment.fileSize) {
      return Place{segment.offset + (address - segment.address), segment.offset + segment.fileSize};
    }
  }
  // Also the result for memory past a segment's file bytes, such as .bss, which the file does not
  // hold.
  return std::nullopt;
}

void Reader::ReadSegments() {
  const std::uint64_t at = header_.programsAt;
  const std::uint16_t entrySize = header_.programEntrySize;
  const std::uint16_t count = header_.programCount;
  // Comes before the size check, so a file without program headers may state any entry size.
  if (count == 0) return;
  if (entrySize != kProgramHeaderSize) {
    file_.Fail("e_phentsize at byte offset 54 is " + std::to_string(entrySize) + ", expected 56");
  }
  file_.Need(at, std::uint64_t{count} * kProgramHeaderSize, "the program header table");
  for (std::uint64_t i = 0; i < count; ++i) {
    const Program segment = ReadProgramHeader(file_, at + i * kProgramHeaderSize);
    if (segment.type != kPtLoad) continue;
    // The loader maps every byte a loadable segment states: one the file lacks would
    // fault inside it.
    file_.Need(segment.offset, segment.fileSize,
               "the loadable segment of program header " + std::to_string(i));
    segments_.push_back(segment);
  }
}

void Reader::ReadSections() {
  const std::uint64_t at = header_.sectionsAt;
  const std::uint16_t entrySize = header_.sectionEntrySize;
  const std::uint16_t count = header_.sectionCount;
  const std::uint16_t namesIndex = header_.namesIndex;
  if (count == 0) return;
  if (entrySize != kSectionHeaderSize) {
    file_.Fail("e_shentsize at byte offset 58 is " + std::to_string(entrySize) + ", expected 64");
  }
  if (count > limits_.maxSections) {
    file_.Fail("e_shnum at byte offset 60 is " + std::to_string(count) + ", more than " +
               std::to_string(limits_.maxSections) + " sections");
  }
  file_.Need(at, std::uint64_t{count} * kSectionHeaderSize, "the section header table");
  // ReadNameTable indexes the section headers with this value without checking it.
  if (namesIndex >= count) {
    file_.Fail("e_shstrndx at byte offset 62 is " + std::to_string(namesIndex) +
               ", but there are " + std::to_string(count) + " sections");
  }
  const NameTable names = ReadNameTable(file_, at, namesIndex);
  for (std::uint64_t i = 0; i < count; ++i) {
    Section section = ReadSectionHeader(file_, at + i * kSectionHeaderSize);
    if (section.nameAt >= names.size) {
      file_.Fail("section " + std::to_string(i) + ": sh_name " + std::to_string(section.nameAt) +
                 " lies past the section name table's " + std::to_string(names.size) + " bytes");
    }
    section.name = SectionName(file_, names, section.nameAt);
    sections_.push_back(std::move(section));
  }
}

// st_info packs the binding in its high four bits and the type in its low four: 0x12 is a global
// (1) function (2), while 0x02 is a local one and not exported. Section 0 marks a symbol defined
// elsewhere; visibility 0 is default and 3 protected.
bool IsExported(const Symbol& symbol) {
  const unsigned binding = symbol.info >> 4;
  const unsigned type = symbol.info & 0xF;
  const unsigned visibility = symbol.other & 0x3;
  return symbol.section != 0 && (binding == 1 || binding == 2) &&
         (visibility == 0 || visibility == 3) && type != 3 /* SECTION */ && type != 4 /* FILE */;
}

}  // namespace quillora::plugin_format::elf
