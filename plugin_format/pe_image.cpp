/*
 * Decodes PE structures through a CheckedBytes, whose Fail reports damage with the place it was
 * found. ReadHeaders comes first, since its section list is what MapRva needs to turn an RVA into
 * a file offset. The resource functions work on offsets relative to the section's start, and
 * return one directory or one name per call, leaving the descent to the caller. ComputeChecksum
 * stands apart: it needs just the bytes and the checksum field's offset.
 */
#include "plugin_format/pe_image.h"

#include <algorithm>

namespace quillora::plugin_format::pe {

// A name of exactly 8 characters has no NUL; find then returns npos and substr keeps all 8. The
// initializers follow the order of Section's members, so offset 12 is read ahead of offset 8.
Section ReadSectionEntry(const CheckedBytes& file, std::uint64_t at) {
  const std::string_view name = file.Text(at, 8, "section name");
  return {std::string(name.substr(0, name.find('\0'))),
          file.U32(at + 12, "VirtualAddress"),
          file.U32(at + 8, "VirtualSize"),
          file.U32(at + 16, "SizeOfRawData"),
          file.U32(at + 20, "PointerToRawData"),
          at};
}

Headers ReadHeaders(const CheckedBytes& file) {
  Headers headers;
  file.Need(0, 64, "DOS header");
  if (file.Text(0, 2, "DOS magic") != "MZ") file.Fail("no MZ at byte offset 0: not a PE file");
  headers.peAt = file.U32(0x3C, "e_lfanew");
  file.Need(headers.peAt, 24, "PE signature and file header");
  if (file.Text(headers.peAt, 4, "PE signature") != std::string_view("PE\0\0", 4)) {
    file.Fail("no PE signature at byte offset " + std::to_string(headers.peAt) + " (e_lfanew)");
  }
  const std::uint64_t coff = headers.peAt + 4;
  headers.machine = file.U16(coff, "Machine");
  const std::uint16_t sectionCount = file.U16(coff + 2, "NumberOfSections");
  const std::uint16_t optionalSize = file.U16(coff + 16, "SizeOfOptionalHeader");
  headers.characteristics = file.U16(coff + 18, "Characteristics");
  headers.optionalAt = coff + 20;
  file.Need(headers.optionalAt, optionalSize, "optional header");
  headers.magic = file.U16(headers.optionalAt, "optional header magic");
  std::uint64_t countAt = 0;
  std::uint64_t directoriesAt = 0;
  // PE32+ has 8-byte fields where PE32 has 4-byte ones, which moves the directory count and the
  // directories 16 bytes further on.
  if (headers.magic == 0x20B) {
    countAt = 108;
    directoriesAt = 112;
  } else if (headers.magic == 0x10B) {
    countAt = 92;
    directoriesAt = 96;
  } else {
    file.Fail("optional header magic " + Hex(headers.magic) + " at byte offset " +
              std::to_string(headers.optionalAt) + ", expected 0x20b (PE32+) or 0x10b (PE32)");
  }
  // CheckSum sits at offset 64 in both formats, so it needs no case of its own.
  headers.checksumAt = headers.optionalAt + 64;
  // An optional header too short for directories is accepted and leaves the list empty;
  // Headers::Directory then answers with zeros.
  if (optionalSize >= directoriesAt) {
    const std::uint32_t stated = file.U32(headers.optionalAt + countAt, "NumberOfRvaAndSizes");
    // The stated count is held to what the header has room for: a PE32+ header of 240 bytes fits
    // (240 - 112) / 8 = 16 entries.
    const std::uint64_t fits = (optionalSize - directoriesAt) / 8;
    const std::uint64_t count = std::min<std::uint64_t>({stated, fits, 16});
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t at = headers.optionalAt + directoriesAt + i * 8;
      headers.directories.push_back(
          {file.U32(at, "data directory address"), file.U32(at + 4, "data directory size")});
    }
  }
  if (sectionCount > kMaxSections) {
    file.Fail("NumberOfSections at byte offset " + std::to_string(coff + 2) + " is " +
              std::to_string(sectionCount) + ", more than " + std::to_string(kMaxSections));
  }
  // The section table starts where the stated optional header size ends, whatever number of
  // directories was read.
  const std::uint64_t tableAt = headers.optionalAt + optionalSize;
  file.Need(tableAt, std::uint64_t{sectionCount} * kSectionEntrySize, "section table");
  headers.sections.reserve(sectionCount);
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    headers.sections.push_back(ReadSectionEntry(file, tableAt + i * kSectionEntrySize));
  }
  return headers;
}

Mapped MapRva(const CheckedBytes& file, const std::vector<Section>& sections, std::uint32_t rva,
              std::uint64_t length, std::string_view what) {
  // The first section that covers the RVA decides; later ones are not tried.
  for (const Section& section : sections) {
    if (rva < section.virtualAddress) continue;
    const std::uint64_t into = rva - section.virtualAddress;
    // The larger of the two sizes counts as the section's extent, so an RVA in its zero-filled
    // tail gets the more exact error below. With rawSize 0x200 and virtualSize 0x300, offset 0x250
    // belongs to the section but has no file data.
    if (into >= std::max(section.virtualSize, section.rawSize)) continue;
    // Testing into first keeps the subtraction from wrapping, and comparing against the remainder
    // avoids an overflowing sum.
    if (into >= section.rawSize || length > section.rawSize - into) {
      file.Fail(std::string(what) + " at RVA " + Hex(rva) + " (" + std::to_string(length) +
                " bytes) lies past its section's " + std::to_string(section.rawSize) +
                " bytes of file data");
    }
    const Mapped mapped{section.rawAt + into, section.rawSize - into};
    file.Need(mapped.offset, length, what);
    // A section may state more data than the file holds; available is cut at the end of the file
    // so that callers can use it as a bound.
    return {mapped.offset, std::min(mapped.available, file.Size() - mapped.offset)};
  }
  file.Fail(std::string(what) + " at RVA " + Hex(rva) + " lies in no section");
}

// A directory is a 16-byte header and 8 bytes per entry, named and numbered entries counted
// separately. The entries come back as stored, flag bits included, and level serves the error text
// alone.
std::vector<DirectoryEntry> ReadResourceDirectory(const CheckedBytes& file, std::uint64_t base,
                                                  std::uint64_t size, std::uint32_t at, int level,
                                                  std::size_t maxEntries) {
  const std::string where = "resource directory (level " + std::to_string(level) +
                            ") at byte offset " + std::to_string(base + at);
  if (at > size || size - at < 16) file.Fail(where + ": its header runs past the resource section");
  const std::uint32_t count = std::uint32_t{file.U16(base + at + 12, "named entry count")} +
                              file.U16(base + at + 14, "ID entry count");
  // Both limits are tested before the vector is allocated, so a damaged count cannot ask for more
  // than maxEntries.
  if (count > maxEntries) {
    file.Fail(where + ": " + std::to_string(count) + " entries, more than " +
              std::to_string(maxEntries));
  }
  if (std::uint64_t{count} * 8 > size - at - 16) {
    file.Fail(where + ": " + std::to_string(count) + " entries run past the resource section's " +
              std::to_string(size) + " bytes");
  }
  std::vector<DirectoryEntry> entries(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entryAt = base + at + 16 + std::uint64_t{i} * 8;
    entries[i] = {file.U32(entryAt, "resource entry name"),
                  file.U32(entryAt + 4, "resource entry offset")};
  }
  return entries;
}

std::string ResourceEntryName(const CheckedBytes& file, std::uint64_t base, std::uint64_t size,
                              std::uint32_t name) {
  // The flag bit is masked off here, so the entry's name field can be passed as it was read.
  const std::uint32_t at = name & ~kNameIsStringFlag;
  if (at > size || size - at < 2) {
    file.Fail("resource name at offset " + Hex(at) + " runs past the resource section's " +
              std::to_string(size) + " bytes");
  }
  const std::uint16_t length = file.U16(base + at, "resource name length");
  if (std::uint64_t{length} * 2 > size - at - 2) {
    file.Fail("resource name at offset " + Hex(at) + " (" + std::to_string(length) +
              " characters) runs past the resource section's " + std::to_string(size) + " bytes");
  }
  std::string text;
  for (std::uint16_t i = 0; i < length; ++i) {
    const std::uint16_t unit = file.U16(base + at + 2 + 2u * i, "resource name");
    // A character outside the basic plane is two UTF-16 units and so gives two '?'.
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return text;
}

std::uint32_t ComputeChecksum(std::span<const std::byte> file, std::uint64_t checksumAt) {
  const auto byteAt = [&](std::size_t at) -> std::uint32_t {
    // Past the end reads as zero, which pairs the last byte of an odd-sized file with a zero high
    // byte. The field is masked byte by byte, so it may start at an odd offset.
    if (at >= file.size() || (at >= checksumAt && at < checksumAt + 4)) return 0;
    return std::to_integer<std::uint8_t>(file[at]);
  };
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < file.size(); at += 2) {
    sum += byteAt(at) | (byteAt(at + 1) << 8);
    // The carry is added back in each round: 0xFFFF + 0x0002 = 0x10001 folds to 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace quillora::plugin_format::pe
