#pragma once
// The parts of an ELF64 little-endian file's layout that the module readers share, read
// from untrusted bytes: the header's table fields, program and section headers with the
// section names, the loadable segments, the symbol tables, and virtual addresses mapped
// back to file offsets. Every offset and count is checked against the file
// (checked_bytes.h); section contents are checked by whoever reads them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin_format/checked_bytes.h"

namespace quillora::plugin_format::elf {

inline constexpr std::uint32_t kShtSymtab = 2;
inline constexpr std::uint32_t kShtNote = 7;
inline constexpr std::uint32_t kShtNobits = 8;
inline constexpr std::uint32_t kShtDynsym = 11;
inline constexpr std::uint32_t kPtLoad = 1;
inline constexpr std::uint32_t kPtNote = 4;
inline constexpr std::uint64_t kShfAlloc = 2;
inline constexpr std::uint64_t kHeaderSize = 64;
inline constexpr std::uint64_t kProgramHeaderSize = 56;
inline constexpr std::uint64_t kSectionHeaderSize = 64;

// The ELF header's fields that locate the program and section header tables.
struct FileHeader {
  std::uint64_t programsAt = 0;  // e_phoff
  std::uint16_t programEntrySize = 0;
  std::uint16_t programCount = 0;
  std::uint64_t sectionsAt = 0;  // e_shoff
  std::uint16_t sectionEntrySize = 0;
  std::uint16_t sectionCount = 0;
  std::uint16_t namesIndex = 0;  // e_shstrndx
};

struct Program {
  std::uint64_t headerAt = 0;  // the program header's file offset
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t address = 0;
  std::uint64_t fileSize = 0;
  std::uint64_t memorySize = 0;
};

struct Section {
  std::string name;
  std::uint64_t headerAt = 0;  // the section header's file offset
  std::uint32_t nameAt = 0;    // sh_name, into the section name table
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t address = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
};

// Where the section name table lies; its bytes are within the file.
struct NameTable {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The fields read as they stand; each fails through file only when it is not there.
[[nodiscard]] FileHeader ReadFileHeader(const CheckedBytes& file);
[[nodiscard]] Program ReadProgramHeader(const CheckedBytes& file, std::uint64_t at);
// Every field but the name, which SectionName reads.
[[nodiscard]] Section ReadSectionHeader(const CheckedBytes& file, std::uint64_t at);
// The table named by section header namesIndex, checked to lie within the file.
[[nodiscard]] NameTable ReadNameTable(const CheckedBytes& file, std::uint64_t sectionsAt,
                                      std::uint16_t namesIndex);
// The name at nameAt (below names.size): names only ever match known ones, so one without
// a NUL ends with the table or after 256 bytes.
[[nodiscard]] std::string SectionName(const CheckedBytes& file, const NameTable& names,
                                      std::uint32_t nameAt);

struct Symbol {
  std::string name;
  std::uint8_t info = 0;
  std::uint8_t other = 0;
  std::uint16_t section = 0;
  std::uint64_t value = 0;
};

// Where a virtual address lies in the file.
struct Place {
  std::uint64_t offset = 0;      // in the file
  std::uint64_t segmentEnd = 0;  // the end of its segment's file bytes
};

struct Limits {
  std::size_t maxSections = 4096;
  std::size_t maxSymbols = 1u << 20;  // of one symbol table
};

class Reader {
 public:
  // Checks the header (64-bit, little-endian) and reads the program and section header
  // tables; fails through file when either is damaged.
  Reader(const CheckedBytes& file, const Limits& limits);

  [[nodiscard]] const std::vector<Section>& Sections() const { return sections_; }

  // The symbols of every symbol table of the kind (kShtSymtab or kShtDynsym), entry 0
  // left out.
  [[nodiscard]] std::vector<Symbol> Symbols(std::uint32_t kind) const;

  // The file offset of a virtual address inside a loadable segment's file bytes.
  [[nodiscard]] std::optional<Place> PlaceOf(std::uint64_t address) const;

 private:
  void ReadSegments();
  void ReadSections();

  const CheckedBytes& file_;
  Limits limits_;
  FileHeader header_;
  std::vector<Program> segments_;  // the loadable ones
  std::vector<Section> sections_;
};

// A defined global or weak symbol of default or protected visibility: what the dynamic
// symbol table exports.
[[nodiscard]] bool IsExported(const Symbol& symbol);

}  // namespace quillora::plugin_format::elf
