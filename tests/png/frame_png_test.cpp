/*
 * Builds small PNG files with WriteFramePng, damages or repacks them, and checks what
 * CheckFramePng, DecodeFramePng and InspectFramePng make of the result. The helpers form a small
 * PNG toolkit: Chunks walks a file, Find picks a chunk by type, and the others cut, replace or
 * insert at the offsets found. An offset holds until an edit in front of it changes the file's
 * size, so the editing helpers look their chunk up on each call. Edits to a chunk's contents put
 * its CRC right again unless the CRC is what is tested. The last test takes stb_image as the
 * reference for the pixels.
 */
#include "png/frame_png.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "png/png_error.h"
#include "png/stb_image_png.h"
#include "png/stored_rows_inflate.h"

namespace quillora::png {
namespace {

using Bytes = std::vector<std::byte>;

// A small picture with every channel varying, and fully transparent pixels as (0,0,0,0).
std::vector<std::uint8_t> TestPixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Alpha wraps at 256, so zeros turn up inside the picture too: (0,0) gives 0, and (7,23)
      // gives 259 + 253 = 512, which is 0 again. Pixel (1,0) becomes 13, 0, 1, 37.
      const auto alpha = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
      if (alpha == 0) {
        rgba.insert(rgba.end(), {0, 0, 0, 0});
      } else {
        rgba.insert(rgba.end(),
                    {static_cast<std::uint8_t>(x * 13), static_cast<std::uint8_t>(y * 7),
                     static_cast<std::uint8_t>(x ^ y), alpha});
      }
    }
  }
  return rgba;
}

std::uint32_t ReadU32(const Bytes& bytes, std::size_t at) {
  return (std::to_integer<std::uint32_t>(bytes[at]) << 24) |
         (std::to_integer<std::uint32_t>(bytes[at + 1]) << 16) |
         (std::to_integer<std::uint32_t>(bytes[at + 2]) << 8) |
         std::to_integer<std::uint32_t>(bytes[at + 3]);
}

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::byte>(value >> (24 - 8 * i));
}

// One chunk of a PNG file, as found by walking it.
struct ChunkAt {
  std::string type;
  std::size_t offset;  // of the length field
  std::uint32_t length;
};

// Starts after the 8-byte signature and hops by the stated lengths plus 12: in the good file IHDR
// is at 8, gAMA at 33, pHYs at 49 and IDAT at 70, the offsets that the expected messages quote.
// Neither the signature nor a CRC is checked, so damaged files can be walked too.
std::vector<ChunkAt> Chunks(const Bytes& png) {
  std::vector<ChunkAt> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = ReadU32(png, at);
    std::string type(4, ' ');
    std::memcpy(type.data(), png.data() + at + 4, 4);
    chunks.push_back({type, at, length});
    at += 12 + length;
  }
  return chunks;
}

// The first match wins, which matters once a file has two IDAT chunks. A missing type fails the
// test without stopping it, and the caller goes on with offset 0 and length 0.
ChunkAt Find(const Bytes& png, const std::string& type) {
  for (const ChunkAt& chunk : Chunks(png)) {
    if (chunk.type == type) return chunk;
  }
  ADD_FAILURE() << "no " << type << " chunk";
  return {};
}

Bytes MakeChunk(const std::string& type, const Bytes& data) {
  Bytes out(4);
  PutU32(out, 0, static_cast<std::uint32_t>(data.size()));
  for (const char c : type) out.push_back(static_cast<std::byte>(c));
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers type and data but not the length field, hence the skip of 4 bytes. The count
  // assumes a type of four characters.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(out.data() + 4), static_cast<uInt>(4 + data.size())));
  out.resize(out.size() + 4);
  PutU32(out, out.size() - 4, crc);
  return out;
}

// Recomputes the CRC of the chunk at offset after its bytes were changed.
void FixCrc(Bytes& png, const ChunkAt& chunk) {
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(png.data() + chunk.offset + 4),
            static_cast<uInt>(4 + chunk.length)));
  PutU32(png, chunk.offset + 8 + chunk.length, crc);
}

// field counts bytes within the IHDR data: 0 to 3 width, 4 to 7 height, 8 bit depth, 9 colour
// type, 10 compression, 11 filter, 12 interlace. Numbers are stored high byte first, so writing 21
// to byte 3 turns width 20 into 21.
void SetIhdrByte(Bytes& png, std::size_t field, std::uint8_t value) {
  const ChunkAt ihdr = Find(png, "IHDR");
  png[ihdr.offset + 8 + field] = static_cast<std::byte>(value);
  FixCrc(png, ihdr);
}

// size is the most that may come out, not what must: uncompress stores the true count in outSize
// and the result is cut to it. A stream that needs more room fails the expectation.
Bytes Inflate(const Bytes& data, std::size_t size) {
  Bytes out(size);
  uLongf outSize = static_cast<uLongf>(size);
  EXPECT_EQ(
      uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize,
                 reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
      Z_OK);
  out.resize(outSize);
  return out;
}

// Replaces the IDAT chunk's data with the given bytes.
void ReplaceImageData(Bytes& png, const Bytes& data) {
  const ChunkAt idat = Find(png, "IDAT");
  Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(idat.offset));
  const Bytes chunk = MakeChunk("IDAT", data);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(idat.offset + 12 + idat.length),
             png.end());
  png = out;
}

Bytes ImageData(const Bytes& png) {
  const ChunkAt idat = Find(png, "IDAT");
  return Bytes(png.begin() + static_cast<std::ptrdiff_t>(idat.offset + 8),
               png.begin() + static_cast<std::ptrdiff_t>(idat.offset + 8 + idat.length));
}

// The level also shows in the second header byte zlib writes: 01 for level 0, 5E for 5, 9C for 6.
// Tests pass 5 to keep the writer's header and 6 to break that rule.
Bytes Deflate(const Bytes& raw, int level) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(
      compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), level),
      Z_OK);
  out.resize(size);
  return out;
}

void InsertBefore(Bytes& png, const std::string& type, const Bytes& chunk) {
  const ChunkAt at = Find(png, type);
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(at.offset), chunk.begin(), chunk.end());
}

void Erase(Bytes& png, const std::string& type) {
  const ChunkAt at = Find(png, type);
  png.erase(png.begin() + static_cast<std::ptrdiff_t>(at.offset),
            png.begin() + static_cast<std::ptrdiff_t>(at.offset + 12 + at.length));
}

constexpr std::uint32_t kWidth = 20;
constexpr std::uint32_t kHeight = 24;
// One filter byte plus four bytes per pixel make a scanline of 81 bytes; 24 of them make 1944, the
// size the messages below name.
constexpr std::size_t kRawSize = kHeight * (1 + 4 * kWidth);

Bytes GoodPng() { return WriteFramePng(TestPixels(kWidth, kHeight), kWidth, kHeight); }

TEST(FramePng, WriterOutputHasTheStoredForm) {
  const Bytes png = GoodPng();
  const std::vector<ChunkAt> chunks = Chunks(png);
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "gAMA");
  EXPECT_EQ(chunks[2].type, "pHYs");
  EXPECT_EQ(chunks[3].type, "IDAT");
  EXPECT_EQ(chunks[4].type, "IEND");
  EXPECT_EQ(chunks[4].offset + 12, png.size());
  EXPECT_EQ(ReadU32(png, chunks[1].offset + 8), 45455u);
  EXPECT_EQ(ReadU32(png, chunks[2].offset + 8), 3778u);
  EXPECT_EQ(ReadU32(png, chunks[2].offset + 12), 3778u);
  EXPECT_EQ(png[chunks[2].offset + 16], std::byte{1});

  const Bytes idat = ImageData(png);
  EXPECT_EQ(idat[0], std::byte{0x78});
  EXPECT_EQ(idat[1], std::byte{0x5E});
  // The 16 spare bytes let a stream with slightly too much data inflate, so that it shows up as a
  // wrong size in the next check instead of a zlib error.
  const Bytes raw = Inflate(idat, kRawSize + 16);
  ASSERT_EQ(raw.size(), kRawSize);
  for (std::uint32_t row = 0; row < kHeight; ++row)
    EXPECT_EQ(raw[row * (1 + 4 * kWidth)], std::byte{0});
  EXPECT_NO_THROW(CheckFramePng(png, kWidth, kHeight));
}

TEST(FramePng, WriterIsDeterministic) { EXPECT_EQ(GoodPng(), GoodPng()); }

// 1 x 1 holds just the transparent pixel; 300 x 300 gives 300 * 1201 = 360300 raw bytes, well past
// deflate's 32 KiB window.
TEST(FramePng, RoundTripKeepsPixels) {
  for (const auto& [width, height] :
       {std::pair{1u, 1u}, std::pair{kWidth, kHeight}, std::pair{300u, 300u}}) {
    const std::vector<std::uint8_t> pixels = TestPixels(width, height);
    const Bytes png = WriteFramePng(pixels, width, height);
    EXPECT_NO_THROW(CheckFramePng(png, width, height));
    const DecodedFrame bitmap = DecodeFramePng(png);
    EXPECT_EQ(bitmap.width, width);
    EXPECT_EQ(bitmap.height, height);
    EXPECT_EQ(bitmap.rgba, pixels) << width << " x " << height;
  }
}

TEST(FramePng, WriterRefusesPixelsOfTheWrongSize) {
  // The buffer holds 20 * 24 * 4 = 1920 bytes, while a width of 21 asks for 2016. An empty buffer
  // does match 0 x 0, so the second refusal has to come from the zero size itself.
  const std::vector<std::uint8_t> pixels = TestPixels(kWidth, kHeight);
  EXPECT_THROW((void)WriteFramePng(pixels, kWidth + 1, kHeight), PngError);
  EXPECT_THROW((void)WriteFramePng({}, 0, 0), PngError);
}

struct BrokenCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  const char* message;
};

TEST(FramePng, CheckerNamesEveryBrokenRule) {
  // Byte positions and sizes in the messages follow from the 20 x 24 picture and the writer's
  // chunk order; a change to either shifts them. A case can break more than one rule, so the
  // messages also pin down which one is reported.
  const std::vector<BrokenCase> cases = {
      {"wrong signature", [](Bytes& p) { p[1] = std::byte{'Q'}; }, "signature byte 1"},
      {"shorter than the signature", [](Bytes& p) { p.resize(5); },
       "fewer than the 8-byte PNG signature"},
      {"colour type 2", [](Bytes& p) { SetIhdrByte(p, 9, 2); },
       "IHDR colour type 2, expected 6 (RGBA)"},
      {"bit depth 16", [](Bytes& p) { SetIhdrByte(p, 8, 16); }, "IHDR bit depth 16, expected 8"},
      {"interlaced", [](Bytes& p) { SetIhdrByte(p, 12, 1); },
       "IHDR interlace method 1, expected 0"},
      {"compression method 1", [](Bytes& p) { SetIhdrByte(p, 10, 1); },
       "IHDR compression method 1"},
      {"filter method 1", [](Bytes& p) { SetIhdrByte(p, 11, 1); }, "IHDR filter method 1"},
      {"wrong width", [](Bytes& p) { SetIhdrByte(p, 3, kWidth + 1); },
       "IHDR width 21, expected 20"},
      {"wrong height", [](Bytes& p) { SetIhdrByte(p, 7, kHeight - 1); },
       "IHDR height 23, expected 24"},
      {"missing gAMA", [](Bytes& p) { Erase(p, "gAMA"); },
       "chunk 2 at byte 33 is pHYs, expected gAMA"},
      {"gamma 1.0",
       [](Bytes& p) {
         const ChunkAt gama = Find(p, "gAMA");
         PutU32(p, gama.offset + 8, 100000);
         FixCrc(p, gama);
       },
       "gAMA 100000, expected 45455"},
      {"pHYs in 72 dpi",
       [](Bytes& p) {
         const ChunkAt phys = Find(p, "pHYs");
         PutU32(p, phys.offset + 8, 2835);
         PutU32(p, phys.offset + 12, 2835);
         FixCrc(p, phys);
       },
       "pHYs 2835 x 2835 per unit 1, expected 3778 x 3778"},
      {"extra tEXt chunk",
       [](Bytes& p) { InsertBefore(p, "IDAT", MakeChunk("tEXt", Bytes(5, std::byte{'a'}))); },
       "is tEXt, expected IDAT"},
      {"two IDATs",
       [](Bytes& p) {
         // The stream is copied out before its chunk goes. The halves then go in before IEND,
         // first half first; PNG allows such a split, the stored form does not.
         const Bytes data = ImageData(p);
         const std::size_t half = data.size() / 2;
         Erase(p, "IDAT");
         InsertBefore(p, "IEND",
                      MakeChunk("IDAT", Bytes(data.begin(),
                                              data.begin() + static_cast<std::ptrdiff_t>(half))));
         InsertBefore(p, "IEND",
                      MakeChunk("IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(half),
                                              data.end())));
       },
       "second IDAT chunk"},
      {"zlib header 78 9C",
       [](Bytes& p) { ReplaceImageData(p, Deflate(Inflate(ImageData(p), kRawSize), 6)); },
       "IDAT zlib header 78 9C, expected 78 5E"},
      {"a scanline with filter 1",
       [](Bytes& p) {
         Bytes raw = Inflate(ImageData(p), kRawSize);
         // Scanline 17 starts at 17 * 81 = 1377. Repacking at level 5 keeps the header 78 5E, so
         // the filter byte is what the checker meets.
         raw[17 * (1 + 4 * kWidth)] = std::byte{1};
         ReplaceImageData(p, Deflate(raw, 5));
       },
       "scanline 17 has filter type 1, expected 0"},
      {"too few scanlines",
       [](Bytes& p) {
         Bytes raw = Inflate(ImageData(p), kRawSize);
         raw.resize(raw.size() - (1 + 4 * kWidth));
         ReplaceImageData(p, Deflate(raw, 5));
       },
       "IDAT inflates to 1863 bytes, expected 1944"},
      {"too many scanlines",
       [](Bytes& p) {
         Bytes raw = Inflate(ImageData(p), kRawSize);
         raw.resize(raw.size() + (1 + 4 * kWidth));
         ReplaceImageData(p, Deflate(raw, 5));
       },
       "IDAT inflates to more than the 1944 bytes"},
      {"cut zlib stream",
       [](Bytes& p) {
         Bytes data = ImageData(p);
         // The last 4 bytes are the Adler-32 checksum, so cutting 10 also takes 6 bytes of deflate
         // data. The new chunk gets a matching length and CRC, which leaves the early end to the
         // zlib check.
         data.resize(data.size() - 10);
         ReplaceImageData(p, data);
       },
       "IDAT zlib stream ends early"},
      {"bytes after the zlib stream",
       [](Bytes& p) {
         Bytes data = ImageData(p);
         data.push_back(std::byte{0});
         ReplaceImageData(p, data);
       },
       "IDAT has 1 bytes after the end of its zlib stream"},
      {"bad CRC", [](Bytes& p) { p[Find(p, "pHYs").offset + 10] ^= std::byte{1}; },
       "pHYs chunk at byte 49: CRC"},
      {"truncated file", [](Bytes& p) { p.resize(p.size() - 20); },
       "runs past the end of the file"},
      {"length past end", [](Bytes& p) { PutU32(p, Find(p, "IDAT").offset, 0x10000000); },
       "IDAT chunk at byte 70: length 268435456 runs past the end of the file"},
      {"length over the PNG limit", [](Bytes& p) { PutU32(p, Find(p, "IDAT").offset, 0x90000000); },
       "exceeds the PNG limit"},
      {"file ends before IEND", [](Bytes& p) { Erase(p, "IEND"); }, "expected a IEND chunk"},
      {"data after IEND", [](Bytes& p) { p.push_back(std::byte{0}); }, "1 bytes after IEND"},
  };
  for (const BrokenCase& broken : cases) {
    Bytes png = GoodPng();
    broken.damage(png);
    try {
      CheckFramePng(png, kWidth, kHeight);
      // Non-fatal, so that later cases still run. An exception of another type is not caught here
      // and ends the test as failed.
      ADD_FAILURE() << broken.name << ": accepted";
    } catch (const PngError& error) {
      EXPECT_NE(std::string(error.what()).find(broken.message), std::string::npos)
          << broken.name << ": \"" << error.what() << "\" lacks \"" << broken.message << "\"";
    }
  }
}

TEST(FramePng, CheckerAcceptsEveryDeflateLevelThatKeepsTheHeader) {
  // 78 5E is what zlib writes for levels 2 to 5; the checker looks at the header, not the level.
  for (const int level : {2, 3, 4, 5}) {
    Bytes png = GoodPng();
    ReplaceImageData(png, Deflate(Inflate(ImageData(png), kRawSize), level));
    EXPECT_NO_THROW(CheckFramePng(png, kWidth, kHeight)) << "level " << level;
  }
}

TEST(FramePng, DecoderRefusesOversizedFilesBeforeDecoding) {
  // The header claims 5000 x 10 pixels over data that could never fill it: the refusal must
  // come from the limit, not from the decoder running out of data.
  Bytes png = GoodPng();
  const ChunkAt ihdr = Find(png, "IHDR");
  PutU32(png, ihdr.offset + 8, 5000);
  FixCrc(png, ihdr);
  try {
    (void)DecodeFramePng(png);
    FAIL() << "accepted";
  } catch (const PngError& error) {
    EXPECT_NE(std::string(error.what()).find("exceeds the limit of 4096 x 4096"), std::string::npos)
        << error.what();
  }
  // Limits are inclusive and hold for each axis on its own: 19 x 24 and 20 x 23 refuse the 20 x 24
  // file, while 20 x 24 takes it.
  EXPECT_THROW((void)DecodeFramePng(GoodPng(), PngLimits{kWidth - 1, kHeight}), PngError);
  EXPECT_THROW((void)DecodeFramePng(GoodPng(), PngLimits{kWidth, kHeight - 1}), PngError);
  EXPECT_NO_THROW((void)DecodeFramePng(GoodPng(), PngLimits{kWidth, kHeight}));
}

TEST(FramePng, DecoderReportsDamagedFiles) {
  const Bytes good = GoodPng();
  // The cuts leave nothing at all, or end within the signature, within IHDR (bytes 8 to 32),
  // within gAMA (33 to 48), halfway, and 13 bytes before the end, which removes the 12 bytes of
  // IEND and the last byte of the IDAT CRC.
  for (const std::size_t keep : {std::size_t{0}, std::size_t{7}, std::size_t{20}, std::size_t{40},
                                 good.size() / 2, good.size() - 13}) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_THROW((void)DecodeFramePng(cut), PngError) << "first " << keep << " bytes";
  }
  Bytes scrambled = good;
  const ChunkAt idat = Find(scrambled, "IDAT");
  // The two zlib header bytes stay, so the stream looks right at first. The deflate bits that
  // follow are ones, which announce a block of the reserved type 3, an error in deflate.
  for (std::size_t i = 2; i < idat.length; ++i) scrambled[idat.offset + 8 + i] = std::byte{0xFF};
  FixCrc(scrambled, idat);
  try {
    (void)DecodeFramePng(scrambled);
    FAIL() << "accepted";
  } catch (const PngError& error) {
    EXPECT_NE(std::string(error.what()).find("PNG decode failed: "), std::string::npos)
        << error.what();
  }
}

TEST(FramePng, DecoderChecksChunkStructureBeforeDecoding) {
  // The decoder reserves a chunk's stated length before reading it, so a length past the end
  // of a small file must be refused first; an empty IDAT is refused too.
  Bytes longIdat = GoodPng();
  // Found before the cut: afterwards 8 bytes are left of the chunk, and Chunks lists none shorter
  // than 12.
  const ChunkAt idat = Find(longIdat, "IDAT");
  // Keeps the length field and the type and nothing more: a file of 78 bytes whose last chunk
  // claims over a billion.
  longIdat.resize(idat.offset + 8);
  PutU32(longIdat, idat.offset, 1'162'757'206);

  Bytes emptyIdat = GoodPng();
  ReplaceImageData(emptyIdat, {});

  Bytes noIend = GoodPng();
  Erase(noIend, "IEND");

  const std::pair<const char*, Bytes> cases[] = {
      {"runs past the end of the file", longIdat},
      {"IDAT chunk at byte 70 is empty", emptyIdat},
      {"before IEND", noIend},
  };
  for (const auto& [message, png] : cases) {
    try {
      (void)DecodeFramePng(png);
      ADD_FAILURE() << "accepted; expected: " << message;
    } catch (const PngError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

TEST(FramePng, DecoderReadsOtherPngFormsToRgba) {
  // Any PNG within the limits decodes: here an RGB file (colour type 2), which comes out opaque.
  Bytes png = GoodPng();
  SetIhdrByte(png, 9, 2);
  Bytes raw;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    raw.push_back(std::byte{0});
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      raw.insert(raw.end(), {static_cast<std::byte>(x), static_cast<std::byte>(y), std::byte{9}});
    }
  }
  ReplaceImageData(png, Deflate(raw, 5));
  const DecodedFrame bitmap = DecodeFramePng(png);
  ASSERT_EQ(bitmap.rgba.size(), std::size_t{kWidth} * kHeight * 4);
  // Pixel (3, 5) starts at byte (5 * 20 + 3) * 4 = 412 of the RGBA output.
  EXPECT_EQ(bitmap.rgba[(5 * kWidth + 3) * 4 + 0], 3);
  EXPECT_EQ(bitmap.rgba[(5 * kWidth + 3) * 4 + 1], 5);
  EXPECT_EQ(bitmap.rgba[(5 * kWidth + 3) * 4 + 2], 9);
  EXPECT_EQ(bitmap.rgba[(5 * kWidth + 3) * 4 + 3], 255);
}

// The general decoder's verdict on a file: its pixels, or that it refuses it.
std::optional<std::vector<std::uint8_t>> StbPixels(const Bytes& png) {
  int x = 0;
  int y = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                          static_cast<int>(png.size()), &x, &y, &channels, 4);
  if (pixels == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out(pixels, pixels + std::size_t(x) * std::size_t(y) * 4);
  stbi_image_free(pixels);
  return out;
}

// Files in the stored form take the fast inflate, everything else the general decoder;
// either way the pixels (or the refusal) must be the general decoder's. Each case changes
// the image data of a good file and says whether the fast path may take it.
TEST(FramePng, FastInflateAgreesWithTheGeneralDecoder) {
  const Bytes good = GoodPng();
  const Bytes raw = Inflate(ImageData(good), kRawSize);
  // changedRaw is scanlines with their filter bytes. Level 0 gives stored deflate blocks and the
  // header 78 01, and that case is still expected on the fast path, so the choice of path does not
  // hang on 78 5E.
  const auto withRaw = [&good](Bytes changedRaw, int level = 5) {
    Bytes png = good;
    ReplaceImageData(png, Deflate(changedRaw, level));
    return png;
  };
  const auto withFilter = [&](std::size_t row, std::uint8_t filter) {
    // Just the filter byte changes; the row's samples are not filtered to match. The pixels can
    // thus differ from the good file's, and the reference has to be StbPixels, not raw.
    Bytes changed = raw;
    changed[row * (1 + 4 * kWidth)] = static_cast<std::byte>(filter);
    return withRaw(changed);
  };
  Bytes badChecksum = good;
  {
    const ChunkAt idat = Find(badChecksum, "IDAT");
    // The last byte of the data ends the Adler-32 checksum. The chunk CRC is redone, so the
    // mismatch is in zlib's checksum alone.
    badChecksum[idat.offset + 8 + idat.length - 1] ^= std::byte{1};
    FixCrc(badChecksum, idat);
  }
  Bytes twoImageData = good;
  {
    const Bytes data = ImageData(good);
    const std::size_t half = data.size() / 2;
    // The IDAT shrinks to its first half, is looked up again for its new length, and gets the
    // second half right behind it, since PNG wants IDAT chunks to be adjacent.
    ReplaceImageData(twoImageData,
                     Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(half)));
    const ChunkAt first = Find(twoImageData, "IDAT");
    const Bytes second =
        MakeChunk("IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(half), data.end()));
    twoImageData.insert(
        twoImageData.begin() + static_cast<std::ptrdiff_t>(first.offset + 12 + first.length),
        second.begin(), second.end());
  }
  Bytes withText = good;
  InsertBefore(withText, "IDAT", MakeChunk("tEXt", {std::byte{'a'}, std::byte{0}, std::byte{'b'}}));
  Bytes shortRaw = raw;
  shortRaw.pop_back();
  Bytes longRaw = raw;
  longRaw.push_back(std::byte{0});

  struct Case {
    const char* name;
    Bytes png;
    bool fastPath;
  };
  const Case cases[] = {
      {"stored form", good, true},
      {"stored deflate blocks", withRaw(raw, 0), true},
      {"adler-32 wrong (the general decoder does not check it)", badChecksum, true},
      {"filter Sub on row 3", withFilter(3, 1), true},
      {"filter Paeth on the last row", withFilter(kHeight - 1, 4), true},
      {"filter type 9 (invalid)", withFilter(0, 9), true},
      {"one byte short", withRaw(shortRaw), true},
      {"one byte over", withRaw(longRaw), true},
      {"two IDAT chunks", twoImageData, false},
      {"a tEXt chunk", withText, false},
  };
  for (const Case& c : cases) {
    // Where HaveStoredRowsInflate() is false, storedImageData must be empty for every case, and
    // the comparison with stb_image still runs.
    EXPECT_EQ(!InspectFramePng(c.png).storedImageData.empty(),
              c.fastPath && HaveStoredRowsInflate())
        << c.name;
    const std::optional<std::vector<std::uint8_t>> expected = StbPixels(c.png);
    try {
      const DecodedFrame bitmap = DecodeFramePng(c.png);
      ASSERT_TRUE(expected.has_value()) << c.name << ": decoded what the general decoder refuses";
      // Compared as a bool so that a mismatch prints the case's name, not the contents of the
      // vectors.
      EXPECT_TRUE(bitmap.rgba == *expected) << c.name;
    } catch (const PngError& error) {
      EXPECT_FALSE(expected.has_value()) << c.name << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find("PNG decode failed: "), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillora::png
