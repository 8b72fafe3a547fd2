/*
 * Builds the whole archive in one buffer, in the order a zip reader expects: each file's local
 * header, name and bytes, then the central directory, then the end record. WriteZip checks the
 * limits first, because the header fields are only 16 or 32 bits wide and the later casts depend
 * on those checks. The first pass over the entries notes each CRC and offset, and the second
 * repeats them in the central directory. Numbers go out through Put16 and Put32, lowest byte
 * first.
 */
#include "web/zip_writer.h"

#include <limits>
#include <stdexcept>

#include <zlib.h>

namespace quillora::web {
namespace {

// Written lowest byte first, this comes out as 50 4b 03 04, the "PK" that zip files start with.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfCentral = 0x06054b50;
constexpr std::uint16_t kVersion = 20;  // 2.0: stored files and folders
// 1980-01-01 00:00 in MS-DOS form: the archive carries no time, so the same frames always
// give the same bytes.
constexpr std::uint16_t kDosTime = 0;
// Years since 1980, then month, then day. Month and day count from 1, so a plain 0 would be no
// valid date; this is 33.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

// Keeps the low 16 bits: 0x1234 is written as 34 12.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}

// The fields that the local and the central header share, from "version needed" on.
void PutCommon(std::vector<std::uint8_t>& out, const ZipEntry& entry, std::uint32_t crc) {
  Put16(out, kVersion);
  Put16(out, 0);  // flags
  Put16(out, 0);  // stored
  Put16(out, kDosTime);
  Put16(out, kDosDate);
  Put32(out, crc);
  // Compressed and uncompressed size, the same because the bytes are stored as they are.
  Put32(out, static_cast<std::uint32_t>(entry.bytes.size()));
  Put32(out, static_cast<std::uint32_t>(entry.bytes.size()));
  Put16(out, static_cast<std::uint32_t>(entry.name.size()));
  Put16(out, 0);  // extra field
}

}  // namespace

std::vector<std::uint8_t> WriteZip(std::span<const ZipEntry> entries) {
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  if (entries.size() > 0xffff)
    throw std::runtime_error("more than 65,535 files for one zip archive");
  std::uint64_t total = 0;
  for (const ZipEntry& entry : entries)
    total += entry.bytes.size() + 30 + 46 + 2 * entry.name.size();
  if (total + 22 > kMax32)
    throw std::runtime_error("the frames come to more than 4 GiB, too much for one zip archive");

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total + 22));
  std::vector<std::uint32_t> crcs;
  std::vector<std::uint32_t> offsets;
  for (const ZipEntry& entry : entries) {
    // For an empty file data() may be null; zlib then returns 0, which is also the CRC of no
    // bytes.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, entry.bytes.data(), static_cast<uInt>(entry.bytes.size())));
    crcs.push_back(crc);
    // Taken before the local header is written, as the central directory must point at that
    // header's first byte.
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    Put32(out, kLocalHeader);
    PutCommon(out, entry, crc);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
  }
  const auto centralAt = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Put32(out, kCentralHeader);
    Put16(out, kVersion);  // made by: MS-DOS attributes, version 2.0
    PutCommon(out, entries[i], crcs[i]);
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, offsets[i]);
    out.insert(out.end(), entries[i].name.begin(), entries[i].name.end());
  }
  const auto centralSize = static_cast<std::uint32_t>(out.size() - centralAt);
  Put32(out, kEndOfCentral);
  // This disk and the disk where the directory starts: both 0 for an archive in one piece. The
  // file count follows twice for the same reason, for this disk and in all.
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, centralSize);
  Put32(out, centralAt);
  Put16(out, 0);  // comment
  return out;
}

}  // namespace quillora::web
