/*
 * Writes, checks and decodes PNG frames of one fixed stored form, and decodes other PNGs through
 * stb_image. WriteFramePng lays out the chunks that CheckFramePng demands, so the constants below
 * bind both. Decoding runs in steps: InspectFramePng checks the size and the chunks and picks the
 * way to decode, FramePngRoom tells how large the output buffer must be, and DecodeFramePngInto
 * fills it. DecodeFramePng does all three. An empty storedImageData in the layout stands for the
 * general way through stb_image.
 */
#include "png/frame_png.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <zlib.h>

#include "png/png_chunks.h"
#include "png/png_error.h"
#include "png/zlib_inflater.h"
#include "png/stb_image_png.h"
#include "png/stored_rows_inflate.h"

namespace quillora::png {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The stored form's fixed values.
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypeRgba = 6;
constexpr std::uint32_t kGamma = 45455;          // 1/2.2 in units of 1/100000
constexpr std::uint32_t kPixelsPerMetre = 3778;  // 96 pixels per inch
constexpr std::uint8_t kUnitMetre = 1;
constexpr std::uint8_t kZlibCmf = 0x78;                 // deflate, 32 KiB window
constexpr std::uint8_t kZlibFlg = 0x5E;                 // compression levels 2 to 5, no dictionary
// Tied to kZlibFlg: at level 6 zlib would write 9C as the second header byte, and CheckImageData
// would refuse the frames that WriteFramePng makes.
constexpr int kDeflateLevel = 5;                        // within the levels that zlib marks 5E
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;  // PNG's own bound on a chunk length
constexpr std::uint32_t kBytesPerPixel = 4;

// CheckFramePng looks up the expected type by the number of chunks read so far and later picks
// chunks by fixed index, so a change of this order must be made there and in WriteFramePng too.
constexpr std::string_view kChunkOrder[] = {"IHDR", "gAMA", "pHYs", "IDAT", "IEND"};

[[noreturn]] void Fail(const std::string& message) {
  throw PngError(VELMARA_STATUS_IMAGE_DAMAGED, message);
}

std::string Hex2(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

// The chunk layer is png_chunks'; the short names keep this file's rules readable.
std::uint32_t ReadU32(std::span<const std::byte> bytes, std::size_t at) {
  return ReadPngU32(bytes, at);
}

// Does not check at against the size, so a caller must have checked the length first, as
// ExpectLength does for the fixed-size chunks.
std::uint8_t ReadU8(std::span<const std::byte> bytes, std::size_t at) {
  return std::to_integer<std::uint8_t>(bytes[at]);
}

void SignatureCheck(std::span<const std::byte> png) { CheckPngSignature(png); }

using Chunk = PngChunk;

Chunk ReadChunk(std::span<const std::byte> png, std::size_t offset) {
  return ReadPngChunk(png, offset);
}

void ExpectLength(const Chunk& chunk, std::size_t expected) {
  if (chunk.data.size() != expected) {
    Fail(chunk.type + " length " + std::to_string(chunk.data.size()) + ", expected " +
         std::to_string(expected));
  }
}

// A wrong colour type reads "IHDR colour type 2, expected 6 (RGBA)"; without a meaning the bracket
// is left out.
void ExpectField(std::string_view what, std::uint64_t found, std::uint64_t expected,
                 std::string_view meaning = {}) {
  if (found != expected) {
    std::string message =
        std::string(what) + " " + std::to_string(found) + ", expected " + std::to_string(expected);
    if (!meaning.empty()) message += " (" + std::string(meaning) + ")";
    Fail(message);
  }
}

void CheckHeader(const Chunk& ihdr, std::uint32_t expectedWidth, std::uint32_t expectedHeight) {
  // Comes first because the reads below go up to byte 12 of the data.
  ExpectLength(ihdr, 13);
  ExpectField("IHDR width", ReadU32(ihdr.data, 0), expectedWidth);
  ExpectField("IHDR height", ReadU32(ihdr.data, 4), expectedHeight);
  ExpectField("IHDR bit depth", ReadU8(ihdr.data, 8), kBitDepth);
  ExpectField("IHDR colour type", ReadU8(ihdr.data, 9), kColourTypeRgba, "RGBA");
  ExpectField("IHDR compression method", ReadU8(ihdr.data, 10), 0, "deflate");
  ExpectField("IHDR filter method", ReadU8(ihdr.data, 11), 0, "adaptive");
  ExpectField("IHDR interlace method", ReadU8(ihdr.data, 12), 0, "none");
}

void CheckGamma(const Chunk& gama) {
  ExpectLength(gama, 4);
  ExpectField("gAMA", ReadU32(gama.data, 0), kGamma, "1/2.2");
}

void CheckPhysical(const Chunk& phys) {
  ExpectLength(phys, 9);
  const std::uint32_t x = ReadU32(phys.data, 0);
  const std::uint32_t y = ReadU32(phys.data, 4);
  const std::uint8_t unit = ReadU8(phys.data, 8);
  // The three values are compared together so that the message shows the whole pHYs content at
  // once.
  if (x != kPixelsPerMetre || y != kPixelsPerMetre || unit != kUnitMetre) {
    Fail("pHYs " + std::to_string(x) + " x " + std::to_string(y) + " per unit " +
         std::to_string(unit) + ", expected " + std::to_string(kPixelsPerMetre) + " x " +
         std::to_string(kPixelsPerMetre) + " per unit 1 (metre)");
  }
}

// Inflates the IDAT's zlib stream in bounded steps and checks, on the way, that it holds
// exactly height scanlines of 1 + 4 * width bytes, each starting with filter type 0.
void CheckImageData(const Chunk& idat, std::uint32_t width, std::uint32_t height) {
  if (idat.data.size() < 2) {
    Fail("IDAT length " + std::to_string(idat.data.size()) + " cannot hold a zlib header");
  }
  const std::uint8_t cmf = ReadU8(idat.data, 0);
  const std::uint8_t flg = ReadU8(idat.data, 1);
  // Compared before inflating: a stream made with another window size or level class is not the
  // stored form, even if its pixels would be right.
  if (cmf != kZlibCmf || flg != kZlibFlg) {
    Fail("IDAT zlib header " + Hex2(cmf) + " " + Hex2(flg) + ", expected " + Hex2(kZlibCmf) + " " +
         Hex2(kZlibFlg));
  }

  // A row of 100 pixels takes 401 bytes, so 50 rows must inflate to exactly 20050. The sum is done
  // in 64 bits, since 4 * width alone can pass 32 bits.
  const std::uint64_t stride = 1 + std::uint64_t{kBytesPerPixel} * width;
  const std::uint64_t expected = stride * height;

  ZlibInflater inflater;
  z_stream& stream = inflater.Stream();

  std::array<unsigned char, 1 << 15> buffer{};
  std::uint64_t produced = 0;
  // Counts the bytes handed to zlib, not those it has used; the difference is in stream.avail_in.
  std::size_t consumed = 0;
  constexpr std::size_t kInputStep = 1 << 20;  // keeps avail_in within uInt on every host
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // New input is set only once the last step is used up, or the bytes zlib has not yet read
    // would be skipped.
    if (stream.avail_in == 0 && consumed < idat.data.size()) {
      const std::size_t step = std::min(kInputStep, idat.data.size() - consumed);
      stream.next_in =
          const_cast<Bytef*>(reinterpret_cast<const Bytef*>(idat.data.data() + consumed));
      stream.avail_in = static_cast<uInt>(step);
      consumed += step;
    }
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t got = buffer.size() - stream.avail_out;
    // The output is checked before the status is looked at, so a stream that inflates to far too
    // much is refused at its first surplus byte and not inflated to its end.
    for (std::size_t i = 0; i < got; ++i) {
      // Counted from the start of the image, because the 32 KiB buffer does not line up with the
      // rows. At width 100 the filter bytes are at positions 0, 401, 802 and so on, in whichever
      // buffer they fall.
      const std::uint64_t position = produced + i;
      if (position >= expected) {
        Fail("IDAT inflates to more than the " + std::to_string(expected) + " bytes of " +
             std::to_string(height) + " scanlines");
      }
      if (position % stride == 0 && buffer[i] != 0) {
        Fail("scanline " + std::to_string(position / stride) + " has filter type " +
             std::to_string(buffer[i]) + ", expected 0");
      }
    }
    produced += got;
    if (status == Z_STREAM_END) break;
    // Z_BUF_ERROR alone is no failure, as more input may still be waiting to be handed over. With
    // all of it handed over and used, the stream can never reach its end, and without this test
    // the loop would not stop.
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && consumed == idat.data.size()) {
      Fail("IDAT zlib stream ends early after " + std::to_string(produced) + " of " +
           std::to_string(expected) + " bytes");
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      const char* reason = stream.msg != nullptr ? stream.msg : "unknown error";
      Fail("IDAT zlib stream is damaged after " + std::to_string(produced) + " bytes: " + reason);
    }
  }
  // Catches too little data, as too much has already failed inside the loop.
  if (produced != expected) {
    Fail("IDAT inflates to " + std::to_string(produced) + " bytes, expected " +
         std::to_string(expected) + " (" + std::to_string(height) + " scanlines of " +
         std::to_string(stride) + ")");
  }
  // Adds what zlib left unread to what it was never given. If a stream ends at byte 490 of 500,
  // all 500 were handed over, avail_in is 10, and 10 trailing bytes are reported.
  const std::size_t trailing = stream.avail_in + (idat.data.size() - consumed);
  if (trailing != 0) {
    Fail("IDAT has " + std::to_string(trailing) + " bytes after the end of its zlib stream");
  }
}

// Ends the encoder also when Fail throws. open is set after deflateInit2 succeeds, so deflateEnd
// does not run on a stream that was never started.
struct DeflateStream {
  z_stream stream{};
  bool open = false;
  ~DeflateStream() {
    if (open) deflateEnd(&stream);
  }
};

// Needs raw to fit a uInt, which the size test in WriteFramePng ensures before the call.
std::vector<std::byte> Deflate(std::span<const std::uint8_t> raw) {
  DeflateStream deflater;
  // Window bits of 15 give the 78 that kZlibCmf expects as the first byte of the stream.
  if (deflateInit2(&deflater.stream, kDeflateLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    Fail("cannot start the zlib encoder");
  }
  deflater.open = true;
  // An output buffer of this size lets one deflate call with Z_FINISH complete the stream, so
  // there is no loop and a result other than Z_STREAM_END is an error.
  const uLong bound = deflateBound(&deflater.stream, static_cast<uLong>(raw.size()));
  std::vector<std::byte> out(bound);
  deflater.stream.next_in = const_cast<Bytef*>(raw.data());
  deflater.stream.avail_in = static_cast<uInt>(raw.size());
  deflater.stream.next_out = reinterpret_cast<Bytef*>(out.data());
  deflater.stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&deflater.stream, Z_FINISH) != Z_STREAM_END) Fail("zlib encoder did not finish");
  // The bound is usually larger than the result; the unused tail must go, or CheckImageData would
  // report it as bytes after the stream.
  out.resize(deflater.stream.total_out);
  return out;
}

void CheckDimension(std::uint32_t value, std::string_view what) {
  // The upper bound also protects the arithmetic in WriteFramePng: with both sides at most 2^31 -
  // 1, (4 * width + 1) * height stays just below 2^64.
  if (value == 0 || value > kMaxChunkLength) {
    Fail("frame " + std::string(what) + " " + std::to_string(value) + " is outside 1 to 2^31 - 1");
  }
}

// Walks every chunk up to IEND, checking each length against the bytes left and each
// CRC. The decoder trusts chunk lengths (it reserves a chunk's stated length before reading
// it), so a PNG of any other form is decoded only once this holds. An empty IDAT is refused
// as well: it is never needed, and the decoder mishandles it. Returns the zlib stream of
// the only IDAT when nothing but gAMA and pHYs stands beside it (chunks that the general
// decoder skips), and an empty span otherwise.
std::span<const std::byte> CheckChunkStructure(std::span<const std::byte> png) {
  // Starts right after the signature, which SizedHeader has checked by the time InspectFramePng
  // calls this.
  std::size_t offset = kSignature.size();
  std::size_t imageDataChunks = 0;
  bool onlySkipped = true;
  std::span<const std::byte> imageData;
  while (true) {
    if (offset == png.size()) Fail("file ends at byte " + std::to_string(offset) + " before IEND");
    const Chunk chunk = ReadChunk(png, offset);
    if (chunk.type == "IDAT") {
      if (chunk.data.empty()) Fail("IDAT chunk at byte " + std::to_string(offset) + " is empty");
      ++imageDataChunks;
      // A later IDAT replaces this one, which does no harm: with more than one the result is
      // empty, and stb_image joins them.
      imageData = chunk.data;
    } else if (offset != kSignature.size() && chunk.type != "gAMA" && chunk.type != "pHYs" &&
               chunk.type != "IEND") {
      // The first chunk is exempt by its offset, as SizedHeader has already made sure that it is
      // IHDR. Another chunk type, such as PLTE or tRNS, can change how the image is decoded and so
      // rules out the stored way.
      onlySkipped = false;
    }
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each. An IHDR at byte 8
    // with 13 bytes of data puts the next chunk at byte 33.
    offset = chunk.offset + 12 + chunk.data.size();
    if (chunk.type == "IEND") break;
  }
  if (imageDataChunks == 0) Fail("no IDAT chunk before IEND");
  if (imageDataChunks != 1 || !onlySkipped) return {};
  return imageData;
}

// The general decoder's own bounds, within which it and the stored-form inflate agree.
constexpr std::uint32_t kStbMaxDimension = STBI_MAX_DIMENSIONS;
constexpr std::size_t kStbMaxImageData = std::size_t{1} << 30;

// Answers false where CheckHeader would throw, because a PNG with another header can still be
// decoded the general way. Reads up to byte 12 unchecked, relying on SizedHeader for the length of
// 13.
bool IsStoredHeader(const Chunk& ihdr) {
  return ReadU8(ihdr.data, 8) == kBitDepth && ReadU8(ihdr.data, 9) == kColourTypeRgba &&
         ReadU8(ihdr.data, 10) == 0 && ReadU8(ihdr.data, 11) == 0 && ReadU8(ihdr.data, 12) == 0 &&
         ReadU32(ihdr.data, 0) <= kStbMaxDimension && ReadU32(ihdr.data, 4) <= kStbMaxDimension;
}

// The general way: stb_image, its buffers scratch charged to budget, then its pixels
// copied to out.
void DecodeWithStb(std::span<const std::byte> png, const FramePngLayout& layout, std::byte* out,
                   MemoryBudget* budget) {
  int x = 0;
  int y = 0;
  int channels = 0;
  struct StbImageFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
  };
  ScratchMemory scratch(budget, "the decoder's scratch for a " + std::to_string(layout.width) +
                                    " x " + std::to_string(layout.height) + " PNG");
  const StbMemoryScope scope(scratch);
  // Declared after scratch and scope, so it is destroyed before them and the pixels are freed
  // while both still exist. The cast to int holds because InspectFramePng refuses files above
  // INT_MAX bytes.
  const std::unique_ptr<stbi_uc, StbImageFree> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                            static_cast<int>(png.size()), &x, &y, &channels, 4));
  if (!pixels) {
    // A refused allocation looks to stb_image like a decoding failure, so the scratch is asked
    // first; otherwise a file over the budget would be reported as damaged.
    if (scratch.Refused()) scratch.ThrowRefusal();
    const char* reason = stbi_failure_reason();
    Fail(std::string("PNG decode failed: ") + (reason != nullptr ? reason : "unknown reason"));
  }
  // The copy below takes its length from the layout, so a decoded image of another size would be
  // read past its end or come out with its rows shifted.
  if (static_cast<std::uint32_t>(x) != layout.width ||
      static_cast<std::uint32_t>(y) != layout.height) {
    Fail("PNG decoded to " + std::to_string(x) + " x " + std::to_string(y) + ", but IHDR says " +
         std::to_string(layout.width) + " x " + std::to_string(layout.height));
  }
  std::memcpy(out, pixels.get(), FramePixelBytes(layout));
}

}  // namespace

// Puts a zero filter byte before each row, deflates the rows in one go and wraps the result in the
// chunks of kChunkOrder. Wrong dimensions or a pixel count that does not match them fail before
// memory is taken for the rows.
std::vector<std::byte> WriteFramePng(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height) {
  CheckDimension(width, "width");
  CheckDimension(height, "height");
  const std::uint64_t rowBytes = std::uint64_t{kBytesPerPixel} * width;
  // A 2 x 3 frame has 8 bytes a row, so 24 bytes of pixels and 27 raw bytes with the filter bytes.
  const std::uint64_t rawSize = (rowBytes + 1) * height;
  if (rgba.size() != rowBytes * height) {
    Fail("frame has " + std::to_string(rgba.size()) + " bytes of pixels, expected " +
         std::to_string(rowBytes * height) + " for " + std::to_string(width) + " x " +
         std::to_string(height) + " RGBA");
  }
  // One deflate call over the whole image; zlib's avail_in is a uInt.
  if (rawSize > UINT_MAX / 2)
    Fail("frame of " + std::to_string(rawSize) + " bytes is too large to write");

  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(rawSize));
  for (std::uint32_t row = 0; row < height; ++row) {
    raw.push_back(0);  // filter type None
    const auto line =
        rgba.subspan(static_cast<std::size_t>(rowBytes * row), static_cast<std::size_t>(rowBytes));
    raw.insert(raw.end(), line.begin(), line.end());
  }
  const std::vector<std::byte> compressed = Deflate(raw);

  std::vector<std::byte> out;
  // The extra 128 bytes cover all but the compressed data: 8 for the signature, 60 for the frames
  // of five chunks and 26 for the contents of IHDR, gAMA and pHYs, 94 in all.
  out.reserve(compressed.size() + 128);
  for (const std::uint8_t b : kSignature) out.push_back(static_cast<std::byte>(b));

  std::vector<std::byte> ihdr;
  AppendPngU32(ihdr, width);
  AppendPngU32(ihdr, height);
  // After the size come bit depth, colour type, and zeros for compression, filter and interlace
  // method, which make up the 13 bytes that CheckHeader expects.
  for (const std::uint8_t b :
       {kBitDepth, kColourTypeRgba, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}) {
    ihdr.push_back(static_cast<std::byte>(b));
  }
  AppendPngChunk(out, "IHDR", ihdr);

  std::vector<std::byte> gama;
  AppendPngU32(gama, kGamma);
  AppendPngChunk(out, "gAMA", gama);

  std::vector<std::byte> phys;
  AppendPngU32(phys, kPixelsPerMetre);
  AppendPngU32(phys, kPixelsPerMetre);
  phys.push_back(static_cast<std::byte>(kUnitMetre));
  AppendPngChunk(out, "pHYs", phys);

  AppendPngChunk(out, "IDAT", compressed);
  AppendPngChunk(out, "IEND", {});
  return out;
}

void CheckFramePng(std::span<const std::byte> png, std::uint32_t expectedWidth,
                   std::uint32_t expectedHeight) {
  // First the file's structure (chunk lengths, CRCs, the exact chunk sequence, nothing after
  // IEND), then what each chunk holds.
  SignatureCheck(png);
  std::vector<Chunk> chunks;
  std::size_t offset = kSignature.size();
  // Each pass adds one chunk of the expected type or throws, so after the loop there are exactly
  // five, in order, and the indexes used below are valid.
  while (chunks.size() < std::size(kChunkOrder)) {
    const std::string_view expected = kChunkOrder[chunks.size()];
    if (offset == png.size()) {
      Fail("file ends at byte " + std::to_string(offset) + ", expected a " + std::string(expected) +
           " chunk");
    }
    Chunk chunk = ReadChunk(png, offset);
    if (chunk.type != expected) {
      // Gives image data split over several IDAT chunks, which is allowed in PNG but not in the
      // stored form, a message of its own instead of the general one about order.
      if (chunk.type == "IDAT" && !chunks.empty() && chunks.back().type == "IDAT") {
        Fail("second IDAT chunk at byte " + std::to_string(chunk.offset) +
             ", expected exactly one IDAT followed by IEND");
      }
      Fail("chunk " + std::to_string(chunks.size() + 1) + " at byte " +
           std::to_string(chunk.offset) + " is " + chunk.type + ", expected " +
           std::string(expected));
    }
    offset = chunk.offset + 12 + chunk.data.size();
    chunks.push_back(std::move(chunk));
  }
  if (offset != png.size()) {
    Fail(std::to_string(png.size() - offset) + " bytes after IEND at byte " +
         std::to_string(offset));
  }

  CheckHeader(chunks[0], expectedWidth, expectedHeight);
  CheckGamma(chunks[1]);
  CheckPhysical(chunks[2]);
  // Index 4 is IEND, which must be empty. The image data is left to the last because checking it
  // means inflating the whole stream.
  ExpectLength(chunks[4], 0);
  CheckImageData(chunks[3], expectedWidth, expectedHeight);
}

namespace {

// The IHDR chunk, after the signature; its size checked against the limits before anything
// is allocated for the pixels.
Chunk SizedHeader(std::span<const std::byte> png, const PngLimits& limits) {
  SignatureCheck(png);
  Chunk ihdr = ReadChunk(png, kSignature.size());
  if (ihdr.type != "IHDR") Fail("first chunk at byte 8 is " + ihdr.type + ", expected IHDR");
  ExpectLength(ihdr, 13);
  const std::uint32_t width = ReadU32(ihdr.data, 0);
  const std::uint32_t height = ReadU32(ihdr.data, 4);
  if (width == 0 || height == 0) {
    Fail("PNG size " + std::to_string(width) + " x " + std::to_string(height) + " is empty");
  }
  if (width > limits.maxWidth || height > limits.maxHeight) {
    // Thrown directly and not through Fail, which would report the file as damaged when it is just
    // too large.
    throw PngError(VELMARA_STATUS_OVER_LIMIT,
                   "PNG size " + std::to_string(width) + " x " + std::to_string(height) +
                       " exceeds the limit of " + std::to_string(limits.maxWidth) + " x " +
                       std::to_string(limits.maxHeight));
  }
  return ihdr;
}

}  // namespace

// Looks no further than the IHDR, so a size returned here does not mean that the rest of the file
// is sound.
PngSize ReadPngSize(std::span<const std::byte> png, const PngLimits& limits) {
  const Chunk ihdr = SizedHeader(png, limits);
  return {ReadU32(ihdr.data, 0), ReadU32(ihdr.data, 4), ReadU8(ihdr.data, 8), ReadU8(ihdr.data, 9),
          ReadU8(ihdr.data, 12)};
}

std::uint64_t RgbaBytes(PngSize size) {
  return std::uint64_t{size.width} * size.height * kBytesPerPixel;
}

// Reads the size without checking signature, CRC or limits, so the result is what the bytes claim.
// A 1920 x 1080 header gives 8294400, and fewer than 24 bytes give 0.
std::uint64_t StatedRgbaBytes(std::span<const std::byte> png) noexcept {
  // The signature, then the IHDR's length and type, then its width and height.
  constexpr std::size_t kWidthAt = kSignature.size() + 8;
  if (png.size() < kWidthAt + 8) return 0;
  const std::uint64_t pixels = std::uint64_t{ReadU32(png, kWidthAt)} * ReadU32(png, kWidthAt + 4);
  // The product of two 32-bit numbers fits 64 bits, but four times it may not; it then becomes the
  // largest value instead of wrapping to a small one.
  return pixels > UINT64_MAX / kBytesPerPixel ? UINT64_MAX : pixels * kBytesPerPixel;
}

// Counts the filter byte of each row as well, so 100 x 50 gives 20050 where RgbaBytes gives 20000.
std::uint64_t FrameRoomBound(PngSize size) {
  return (1 + std::uint64_t{kBytesPerPixel} * size.width) * size.height;
}

// A lower estimate from the header alone: 0 where the stored-form inflate may serve, otherwise
// packed scanlines plus decoded samples. For 10 x 4 grey pixels of 1 bit, a row takes 1 + 2 bytes,
// so 12 bytes of scanlines and 40 of samples make 52.
std::uint64_t FrameScratchAtLeast(PngSize size) {
  if (HaveStoredRowsInflate() && size.bitDepth == kBitDepth && size.colourType == kColourTypeRgba &&
      size.interlace == 0) {
    return 0;
  }
  std::uint64_t channels = 1;  // grey, palette index
  if (size.colourType == 2) channels = 3;
  if (size.colourType == 4) channels = 2;
  if (size.colourType == 6) channels = 4;
  // Capped because the depth comes from an unchecked header byte, where a value such as 255 would
  // swell the estimate.
  const std::uint64_t depth = size.bitDepth > 16 ? 16 : size.bitDepth;
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  // The scanlines of a file that is not interlaced; the passes of one that is are larger.
  const std::uint64_t scanlines = size.height * (1 + (size.width * channels * depth + 7) / 8);
  // Samples below 8 bits are counted as a full byte each, and 16-bit samples as two.
  const std::uint64_t image = pixels * channels * (depth == 16 ? 2 : 1);
  return scanlines + image;
}

FramePngLayout InspectFramePng(std::span<const std::byte> png, const PngLimits& limits) {
  // The header says how large the pixels will be; refuse before anything is allocated.
  const Chunk ihdr = SizedHeader(png, limits);
  FramePngLayout layout;
  layout.width = ReadU32(ihdr.data, 0);
  layout.height = ReadU32(ihdr.data, 4);
  // stb_image takes the file length as an int, and DecodeWithStb casts to it.
  if (png.size() > static_cast<std::size_t>(INT_MAX)) {
    Fail("PNG of " + std::to_string(png.size()) + " bytes is too large to decode");
  }
  // Runs for files of either form, since stb_image relies on the chunk lengths checked here.
  const std::span<const std::byte> imageData = CheckChunkStructure(png);
  // If a condition fails, storedImageData stays empty, and that alone sends the file to stb_image
  // later.
  if (HaveStoredRowsInflate() && IsStoredHeader(ihdr) && imageData.size() <= kStbMaxImageData) {
    layout.storedImageData = imageData;
  }
  return layout;
}

std::size_t FramePixelBytes(const FramePngLayout& layout) {
  return std::size_t{layout.width} * layout.height * kBytesPerPixel;
}

// The buffer given to DecodeFramePngInto must have this size and not just FramePixelBytes, because
// the stored-form inflate has its own need for room.
std::size_t FramePngRoom(const FramePngLayout& layout) {
  return layout.storedImageData.empty() ? FramePixelBytes(layout)
                                        : StoredRowsRoom(layout.width, layout.height);
}

void DecodeFramePngInto(std::span<const std::byte> png, const FramePngLayout& layout,
                        std::byte* out, MemoryBudget* budget) {
  // The stored-form inflate succeeds exactly where the general decoder would give the same
  // pixels; whatever it refuses goes the general way, which then decodes it or fails with
  // its own message.
  if (!layout.storedImageData.empty() &&
      InflateStoredRows(layout.storedImageData, layout.width, layout.height, out)) {
    return;
  }
  // The pixels are copied to the start of out, over whatever a refused stored-form attempt may
  // have written there.
  DecodeWithStb(png, layout, out, budget);
}

DecodedFrame DecodeFramePng(std::span<const std::byte> png, const PngLimits& limits,
                            MemoryBudget* budget) {
  const FramePngLayout layout = InspectFramePng(png, limits);
  // Allocated after InspectFramePng has held the size against the limits, so an oversized header
  // cannot cause a huge allocation here.
  std::vector<std::uint8_t> pixels(FramePngRoom(layout));
  DecodeFramePngInto(png, layout, reinterpret_cast<std::byte*>(pixels.data()), budget);
  // Drops the room beyond the pixels, which lie at the front; after the general way the size is
  // already right.
  pixels.resize(FramePixelBytes(layout));

  return {layout.width, layout.height, std::move(pixels)};
}

}  // namespace quillora::png
