#pragma once
// A zip archive of whole files, stored without compression (the PNG frames it holds are
// compressed already): local headers, the central directory and its end record, with
// each file's CRC-32. Names are kept as given (plain ASCII file names).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillora::web {

struct ZipEntry {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Throws std::runtime_error when the archive would need the zip64 form (a file or the
// whole past 4 GiB, more than 65,535 files).
[[nodiscard]] std::vector<std::uint8_t> WriteZip(std::span<const ZipEntry> entries);

}  // namespace quillora::web
