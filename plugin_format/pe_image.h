#pragma once
// The parts of a PE file's layout that the module readers share, read from untrusted bytes:
// the headers, the section table, RVA-to-file-offset mapping, the resource directory and
// the header checksum.
// Every offset and count is checked against the file (checked_bytes.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_format/checked_bytes.h"

namespace quillora::plugin_format::pe {

inline constexpr std::size_t kMaxSections = 96;
inline constexpr std::uint64_t kSectionEntrySize = 40;
inline constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
inline constexpr std::uint32_t kNameIsStringFlag = 0x80000000u;

// Indices of the optional header's data directories.
inline constexpr unsigned kExportDirectory = 0;
inline constexpr unsigned kResourceDirectory = 2;
inline constexpr unsigned kCertificateDirectory = 4;

struct Section {
  std::string name;
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawAt = 0;
  std::uint64_t headerAt = 0;  // the section table entry's file offset
};

// The section table entry at `at`, its fields as they stand.
[[nodiscard]] Section ReadSectionEntry(const CheckedBytes& file, std::uint64_t at);

struct DataDirectory {
  std::uint32_t address = 0;  // an RVA; for the certificate table a file offset
  std::uint32_t size = 0;
};

struct Headers {
  std::uint64_t peAt = 0;  // the "PE\0\0" signature (e_lfanew)
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint64_t optionalAt = 0;  // the optional header
  std::uint16_t magic = 0;       // 0x20b PE32+, 0x10b PE32
  std::uint64_t checksumAt = 0;  // the CheckSum field
  std::vector<DataDirectory> directories;
  std::vector<Section> sections;

  // The directory, or an empty one when the file has fewer.
  [[nodiscard]] DataDirectory Directory(unsigned index) const {
    return index < directories.size() ? directories[index] : DataDirectory{};
  }
};

// Reads the DOS stub's e_lfanew, the signature, the file and optional headers, the data
// directories and the section table. Fails through file for any of them damaged.
[[nodiscard]] Headers ReadHeaders(const CheckedBytes& file);

// The file bytes behind an RVA: the offset, and how many bytes the section's file data
// holds from there.
struct Mapped {
  std::uint64_t offset = 0;
  std::uint64_t available = 0;
};

// Maps [rva, rva + length) into the file; fails when it lies in no section or runs past
// its section's file data.
[[nodiscard]] Mapped MapRva(const CheckedBytes& file, const std::vector<Section>& sections,
                            std::uint32_t rva, std::uint64_t length, std::string_view what);

struct DirectoryEntry {
  std::uint32_t name = 0;  // an ID, or a name offset with kNameIsStringFlag set
  std::uint32_t target = 0;
};

// One resource directory at offset `at` of the resource section, whose bytes start at file
// offset `base` and number `size`. At most maxEntries entries.
[[nodiscard]] std::vector<DirectoryEntry> ReadResourceDirectory(const CheckedBytes& file,
                                                                std::uint64_t base,
                                                                std::uint64_t size,
                                                                std::uint32_t at, int level,
                                                                std::size_t maxEntries);

// The name of a resource entry whose name is a string (length-prefixed UTF-16 at offset
// name & ~kNameIsStringFlag of the resource section), as UTF-8; non-ASCII units become '?'.
[[nodiscard]] std::string ResourceEntryName(const CheckedBytes& file, std::uint64_t base,
                                            std::uint64_t size, std::uint32_t name);

// The checksum a PE file's header should state: the 16-bit one's-complement sum of the
// file with the CheckSum field (4 bytes at checksumAt) taken as zero, plus the file's
// length.
[[nodiscard]] std::uint32_t ComputeChecksum(std::span<const std::byte> file,
                                            std::uint64_t checksumAt);

}  // namespace quillora::plugin_format::pe
