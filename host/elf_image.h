#pragma once
// The parts of an ELF64 little-endian file's layout that the host's readers share, read
// from untrusted bytes: the section headers with their names, the loadable segments,
// the symbol tables, and virtual addresses mapped back to file offsets. Every offset and
// count is checked against the file (checked_bytes.h); section contents are checked by
// whoever reads them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/checked_bytes.h"

namespace quillora::host::elf {

inline constexpr std::uint32_t kShtSymtab = 2;
inline constexpr std::uint32_t kShtNote = 7;
inline constexpr std::uint32_t kShtDynsym = 11;

struct Section {
  std::string name;
  std::uint64_t headerAt = 0;  // the section header's file offset
  std::uint32_t type = 0;
  std::uint64_t address = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
};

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
  struct Segment {
    std::uint64_t offset = 0;
    std::uint64_t address = 0;
    std::uint64_t fileSize = 0;
  };

  void ReadSegments();
  void ReadSections();

  const CheckedBytes& file_;
  Limits limits_;
  std::vector<Segment> segments_;
  std::vector<Section> sections_;
};

// A defined global or weak symbol of default or protected visibility: what the dynamic
// symbol table exports.
[[nodiscard]] bool IsExported(const Symbol& symbol);

}  // namespace quillora::host::elf
