/*
 * Walks a PNG file chunk by chunk and writes chunks of the same layout. ReadPngChunks checks the
 * signature, then steps through the file with ReadPngChunk, which hands out a view into the
 * caller's bytes only once length and CRC have passed, so those bytes must outlive the chunks.
 * ParsePngHeader turns the first chunk's data into checked numbers. A broken rule ends in Fail,
 * hence in a PngError with the status IMAGE_DAMAGED. Writing checks nothing: AppendPngChunk relies
 * on its caller for a proper type and length.
 */
#include "png/png_chunks.h"

#include <array>
#include <cstdio>

#include "png/png_error.h"
#include "png/stored_rows_inflate.h"

namespace quillora::png {
namespace {

constexpr std::array<std::uint8_t, kPngSignatureSize> kSignature = {0x89, 'P',  'N',  'G',
                                                                    '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;  // PNG's own bound on a chunk length
constexpr std::size_t kChunkOverhead = 12;              // length, type, CRC

[[noreturn]] void Fail(const std::string& message) { throw PngError(message); }

// Zero-padded upper-case hex: Hex(10, 2) gives "0A". The buffer has room for the 8 digits that a
// 32-bit value can need.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string ChunkTypeName(std::span<const std::byte> type) {
  std::string name;
  bool letters = true;
  for (const std::byte b : type) {
    const auto c = std::to_integer<unsigned char>(b);
    // Plain ASCII ranges, so the locale has no say. A single other byte puts the whole type in
    // hex, as in "[00 44 41 54]", which keeps control bytes out of messages and cannot equal a
    // name such as "IDAT".
    letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    name.push_back(static_cast<char>(c));
  }
  if (letters) return name;
  std::string hex;
  for (const std::byte b : type) {
    if (!hex.empty()) hex += ' ';
    hex += Hex(std::to_integer<std::uint8_t>(b), 2);
  }
  return '[' + hex + ']';
}

std::uint32_t Crc(std::span<const std::byte> bytes) { return PngCrc32(0, bytes); }

}  // namespace

PngChunk ReadPngChunk(std::span<const std::byte> png, std::size_t offset) {
  // offset must not exceed png.size(): the subtraction is unsigned and would wrap to a huge count.
  const std::size_t left = png.size() - offset;
  if (left < 8) {
    Fail("file ends at byte " + std::to_string(png.size()) + " inside the chunk header at byte " +
         std::to_string(offset));
  }
  PngChunk chunk;
  chunk.offset = offset;
  const std::uint32_t length = ReadPngU32(png, offset);
  chunk.type = ChunkTypeName(png.subspan(offset + 4, 4));
  // Made only for a failure: every chunk of every frame comes here.
  const auto where = [&] { return chunk.type + " chunk at byte " + std::to_string(offset); };
  if (length > kMaxChunkLength) {
    Fail(where() + ": length " + std::to_string(length) + " exceeds the PNG limit of 2^31 - 1");
  }
  // Added in 64 bits, where the 4 CRC bytes cannot make it wrap. An IHDR of length 13 needs 17
  // bytes after its 8-byte header: left = 25 just fits, 24 fails. The subspan and reads below
  // check no bounds, so this has to come first.
  if (std::uint64_t{length} + 4 > left - 8) {
    Fail(where() + ": length " + std::to_string(length) + " runs past the end of the file (" +
         std::to_string(left - 8) + " bytes left after its header)");
  }
  chunk.data = png.subspan(offset + 8, length);
  const std::uint32_t stored = ReadPngU32(png, offset + 8 + length);
  // The CRC covers type and data but not the length field, hence the start at offset + 4.
  const std::uint32_t computed = Crc(png.subspan(offset + 4, 4 + std::size_t{length}));
  if (stored != computed) {
    Fail(where() + ": CRC 0x" + Hex(stored, 8) + " does not match the computed 0x" +
         Hex(computed, 8));
  }
  return chunk;
}

namespace {

bool BitDepthAllowed(std::uint8_t colourType, std::uint8_t bitDepth) {
  switch (colourType) {
    case 0:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
      // No 16 here: a palette has at most 256 entries, so an index never needs more than 8 bits.
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
      return bitDepth == 8 || bitDepth == 16;
    default:
      return false;
  }
}

}  // namespace

// Most significant byte first: 00 00 01 00 reads as 256. The caller makes sure that at + 3 is
// inside bytes.
std::uint32_t ReadPngU32(std::span<const std::byte> bytes, std::size_t at) {
  return (std::to_integer<std::uint32_t>(bytes[at]) << 24) |
         (std::to_integer<std::uint32_t>(bytes[at + 1]) << 16) |
         (std::to_integer<std::uint32_t>(bytes[at + 2]) << 8) |
         std::to_integer<std::uint32_t>(bytes[at + 3]);
}

void AppendPngU32(std::vector<std::byte>& out, std::uint32_t value) {
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::byte>(value >> shift));
}

// type must have exactly four characters, since the CRC span below counts 4, and data must not
// point into out, whose storage can move as it grows.
void AppendPngChunk(std::vector<std::byte>& out, std::string_view type,
                    std::span<const std::byte> data) {
  AppendPngU32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  for (const char c : type) out.push_back(static_cast<std::byte>(c));
  out.insert(out.end(), data.begin(), data.end());
  AppendPngU32(out, Crc(std::span<const std::byte>(out.data() + typeAt, 4 + data.size())));
}

void CheckPngSignature(std::span<const std::byte> png) {
  if (png.size() < kSignature.size()) {
    Fail("file has " + std::to_string(png.size()) + " bytes, fewer than the 8-byte PNG signature");
  }
  for (std::size_t i = 0; i < kSignature.size(); ++i) {
    const auto found = std::to_integer<std::uint8_t>(png[i]);
    if (found != kSignature[i]) {
      Fail("not a PNG file: signature byte " + std::to_string(i) + " is " + Hex(found, 2) +
           ", expected " + Hex(kSignature[i], 2));
    }
  }
}

std::vector<PngChunk> ReadPngChunks(std::span<const std::byte> png) {
  CheckPngSignature(png);
  std::vector<PngChunk> chunks;
  std::size_t offset = kSignature.size();
  while (chunks.empty() || chunks.back().type != "IEND") {
    // ReadPngChunk has proved that all 12 + length bytes of each chunk are there, so offset can
    // reach png.size() but not pass it. The IHDR moves it from 8 to 8 + 12 + 13 = 33.
    if (offset == png.size()) Fail("file ends at byte " + std::to_string(offset) + " before IEND");
    PngChunk chunk = ReadPngChunk(png, offset);
    if (chunks.empty() && chunk.type != "IHDR")
      Fail("first chunk at byte 8 is " + chunk.type + ", expected IHDR");
    offset += kChunkOverhead + chunk.data.size();
    chunks.push_back(std::move(chunk));  // each chunk takes 12 bytes or more: bounded by the file
  }
  return chunks;
}

PngHeader ParsePngHeader(const PngChunk& ihdr) {
  // Two 4-byte numbers and five single bytes; the fixed indexes below depend on this check. The
  // chunk's type is not looked at: ReadPngChunks has already insisted on IHDR coming first.
  if (ihdr.data.size() != 13)
    Fail("IHDR length " + std::to_string(ihdr.data.size()) + ", expected 13");
  PngHeader header;
  header.width = ReadPngU32(ihdr.data, 0);
  header.height = ReadPngU32(ihdr.data, 4);
  header.bitDepth = std::to_integer<std::uint8_t>(ihdr.data[8]);
  header.colourType = std::to_integer<std::uint8_t>(ihdr.data[9]);
  header.interlace = std::to_integer<std::uint8_t>(ihdr.data[12]);
  const auto compression = std::to_integer<unsigned>(ihdr.data[10]);
  const auto filter = std::to_integer<unsigned>(ihdr.data[11]);
  if (header.width == 0 || header.height == 0 || header.width > kMaxChunkLength ||
      header.height > kMaxChunkLength) {
    Fail("IHDR size " + std::to_string(header.width) + " x " + std::to_string(header.height) +
         ", expected 1 to 2^31 - 1 on each axis");
  }
  if (!BitDepthAllowed(header.colourType, header.bitDepth)) {
    Fail("IHDR bit depth " + std::to_string(header.bitDepth) + " with colour type " +
         std::to_string(header.colourType) + " is not a PNG combination");
  }
  if (compression != 0)
    Fail("IHDR compression method " + std::to_string(compression) + ", expected 0 (deflate)");
  if (filter != 0) Fail("IHDR filter method " + std::to_string(filter) + ", expected 0 (adaptive)");
  if (header.interlace > 1) {
    Fail("IHDR interlace method " + std::to_string(header.interlace) +
         ", expected 0 (none) or 1 (Adam7)");
  }
  return header;
}

std::string DescribePngHeader(const PngHeader& header, bool transparentColour) {
  // Indexed by colour type. PNG defines no types 1 and 5, so their names are empty and give
  // "colour type 5", as numbers past the table do.
  static constexpr std::array<std::string_view, 7> kColourNames = {
      "grey", "", "RGB", "palette", "grey with alpha", "", "RGBA"};
  const std::string_view colour =
      header.colourType < kColourNames.size() ? kColourNames[header.colourType] : "";
  std::string text =
      std::to_string(header.bitDepth) + "-bit " +
      (colour.empty() ? "colour type " + std::to_string(header.colourType) : std::string(colour));
  if (transparentColour) text += " with tRNS transparency";
  if (header.interlace == 1) text += ", interlaced";
  return text;
}

}  // namespace quillora::png
