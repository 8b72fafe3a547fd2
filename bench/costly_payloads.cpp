#include "bench/costly_payloads.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"
#include "tests/png_forms.h"
#include "velmara/velmara.h"

namespace quillora::bench {
namespace {

constexpr std::uint32_t kSide = VELMARA_DEFAULT_MAX_WIDTH;  // 4096, both ways
constexpr int kGeneratedLevel = 1;  // quicker than the packer's 9; the decoder reads any

// ---- PNG files ---------------------------------------------------------------------------

struct PngForm {
  std::uint8_t bitDepth = 8;
  std::uint8_t colourType = 6;
  std::uint8_t interlace = 0;
  bool storedChunks = true;  // gAMA and pHYs, as the stored form has them
};
constexpr PngForm kStored{};
constexpr PngForm kGeneralRgba{8, 6, 0, false};
constexpr PngForm kInterlaced16{16, 6, 1, false};

std::vector<std::byte> Png(std::uint32_t width, std::uint32_t height, const PngForm& form,
                           const std::vector<std::byte>& zlibStream) {
  return tests::PngAround(width, height, form.bitDepth, form.colourType, form.interlace != 0,
                          form.storedChunks, zlibStream);
}

// The zlib stream (level 5: header 78 5E, as the stored form has it) of rows of rowBytes
// zero bytes, each after the filter type byte filter.
std::vector<std::byte> ZeroRows(std::uint64_t rows, std::size_t rowBytes, std::uint8_t filter) {
  std::vector<Bytef> row(1 + rowBytes, 0);
  row[0] = filter;
  z_stream zlib{};
  if (deflateInit(&zlib, 5) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::vector<std::byte> out;
  std::array<Bytef, 1 << 16> buffer{};
  for (std::uint64_t y = 0; y <= rows; ++y) {
    const bool last = y == rows;
    zlib.next_in = row.data();
    zlib.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int result = Z_OK;
    do {
      zlib.next_out = buffer.data();
      zlib.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&zlib, last ? Z_FINISH : Z_NO_FLUSH);
      const auto* made = reinterpret_cast<const std::byte*>(buffer.data());
      out.insert(out.end(), made, made + (buffer.size() - zlib.avail_out));
    } while (zlib.avail_out == 0 || (last && result != Z_STREAM_END));
  }
  deflateEnd(&zlib);
  return out;
}

// The zlib stream (level 5) of size zero bytes.
std::vector<std::byte> ZeroBytes(std::uint64_t size) {
  std::vector<Bytef> zeros(1 << 16, 0);
  z_stream zlib{};
  if (deflateInit(&zlib, 5) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::vector<std::byte> out;
  std::array<Bytef, 1 << 16> buffer{};
  for (std::uint64_t left = size;;) {
    const std::uint64_t piece = std::min<std::uint64_t>(left, zeros.size());
    left -= piece;
    const bool last = left == 0;
    zlib.next_in = zeros.data();
    zlib.avail_in = static_cast<uInt>(piece);
    int result = Z_OK;
    do {
      zlib.next_out = buffer.data();
      zlib.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&zlib, last ? Z_FINISH : Z_NO_FLUSH);
      const auto* made = reinterpret_cast<const std::byte*>(buffer.data());
      out.insert(out.end(), made, made + (buffer.size() - zlib.avail_out));
    } while (zlib.avail_out == 0 || (last && result != Z_STREAM_END));
    if (last) break;
  }
  deflateEnd(&zlib);
  return out;
}

// Bytes of the image data of an Adam7-interlaced image: per pass, its rows of one filter
// byte and the pass's pixels.
std::uint64_t InterlacedBytes(std::uint32_t width, std::uint32_t height,
                              std::uint32_t bitsPerPixel) {
  constexpr std::array<std::array<std::uint32_t, 4>, 7> kPasses = {{{0, 0, 8, 8},
                                                                    {4, 0, 8, 8},
                                                                    {0, 4, 4, 8},
                                                                    {2, 0, 4, 4},
                                                                    {0, 2, 2, 4},
                                                                    {1, 0, 2, 2},
                                                                    {0, 1, 1, 2}}};
  std::uint64_t total = 0;
  for (const auto& [x0, y0, dx, dy] : kPasses) {
    const std::uint64_t columns = width > x0 ? (width - x0 + dx - 1) / dx : 0;
    const std::uint64_t rows = height > y0 ? (height - y0 + dy - 1) / dy : 0;
    if (columns == 0 || rows == 0) continue;
    total += rows * (1 + (columns * bitsPerPixel + 7) / 8);
  }
  return total;
}

// Bits written least significant first, as deflate packs them.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used_ == 0) bytes_.push_back(std::byte{0});
      if ((value >> i) & 1u) bytes_.back() |= std::byte(1u << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  [[nodiscard]] bool Aligned() const { return used_ == 0; }
  std::vector<std::byte>& Bytes() { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
  int used_ = 0;
};

// One dynamic-Huffman block that holds a single zero byte: the longest block header for
// the least output, so that the inflater builds its tables once per byte. Its code
// lengths: literal 0 and end-of-block 1 bit each, one distance code of 1 bit, told with
// the code-length codes 1 and 18 (a run of zeros), each 1 bit. 92 bits.
void PutTinyBlock(BitWriter& out) {
  out.Put(0, 1);   // BFINAL 0
  out.Put(2, 2);   // BTYPE 10: dynamic
  out.Put(0, 5);   // HLIT: 257 literal/length codes
  out.Put(0, 5);   // HDIST: 1 distance code
  out.Put(14, 4);  // HCLEN: 18 code-length code lengths, up to the one for 1
  // In the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 18 and 1 have length 1.
  constexpr std::array<int, 18> kOrder = {16, 17, 18, 0,  8, 7,  9, 6,  10,
                                          5,  11, 4,  12, 3, 13, 2, 14, 1};
  for (const int symbol : kOrder) out.Put(symbol == 18 || symbol == 1 ? 1 : 0, 3);
  // The code-length codes: 1 is "0", 18 is "1".
  out.Put(0, 1);  // literal 0: length 1
  out.Put(1, 1);  // 18: 138 zeros (literals 1 to 138)
  out.Put(138 - 11, 7);
  out.Put(1, 1);  // 18: 117 zeros (literals 139 to 255)
  out.Put(117 - 11, 7);
  out.Put(0, 1);  // end-of-block: length 1
  out.Put(0, 1);  // distance 0: length 1
  // The data: literal 0 is "0", end-of-block is "1".
  out.Put(0, 1);
  out.Put(1, 1);
}

// A zlib stream of size zero bytes, nearly all of them one-byte dynamic blocks; the last
// few in a stored block. header: 0x5E (the stored form's) or 0x9C.
std::vector<std::byte> TinyBlocksStream(std::uint64_t size, std::uint8_t header) {
  BitWriter out;
  out.Put(0x78, 8);
  out.Put(header, 8);
  // Eight blocks are 92 bytes: byte-aligned groups, so that the rest is a stored block.
  const std::uint64_t groups = size / 8;
  BitWriter group;
  for (int i = 0; i < 8; ++i) PutTinyBlock(group);
  if (!group.Aligned()) throw std::logic_error("a group of tiny blocks is not whole bytes");
  auto& bytes = out.Bytes();
  bytes.reserve(2 + groups * group.Bytes().size() + 16);
  for (std::uint64_t g = 0; g < groups; ++g) {
    bytes.insert(bytes.end(), group.Bytes().begin(), group.Bytes().end());
  }
  const std::uint64_t rest = size - groups * 8;
  out.Put(1, 1);  // BFINAL
  out.Put(0, 2);  // stored
  out.Put(0, 5);  // to the byte boundary
  out.Put(static_cast<std::uint32_t>(rest), 16);
  out.Put(static_cast<std::uint32_t>(~rest & 0xFFFF), 16);
  for (std::uint64_t i = 0; i < rest; ++i) out.Put(0, 8);
  std::vector<Bytef> zeros(1 << 20, 0);
  uLong adler = adler32(0, nullptr, 0);
  for (std::uint64_t left = size; left > 0;) {
    const std::uint64_t piece = std::min<std::uint64_t>(left, zeros.size());
    adler = adler32(adler, zeros.data(), static_cast<uInt>(piece));
    left -= piece;
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.Put((adler >> shift) & 0xFF, 8);
  return std::move(out.Bytes());
}

// ---- payloads ----------------------------------------------------------------------------

std::vector<std::byte> Container(std::string config, const std::vector<std::byte>& png,
                                 std::size_t count) {
  imageset::BitmapDictionary bitmaps;
  for (std::size_t n = 1; n <= count; ++n) {
    imageset::Bitmap bitmap;
    bitmap.png = png;
    bitmaps.Add(std::to_string(n) + ".png", std::move(bitmap));
  }
  imageset::ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), std::string("1.0.0.0"));
  imageSet.Add(std::string(imageset::kConfigKey), std::move(config));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  return resources::EncodeLzmaAlone(imageset::EncodeImageSet(imageSet), {}, kGeneratedLevel);
}

bool Decodes(const std::vector<std::byte>& container) {
  intptr_t handle = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(container.data());
  if (Velmara_DecodeImageSet("costly", data, container.size(), nullptr, nullptr, nullptr,
                             &handle) != VELMARA_OK) {
    return false;
  }
  (void)Velmara_HandleFree(handle);
  return true;
}

// The payload of the most copies of png that the default limits still decode.
std::vector<std::byte> MostFrames(const std::vector<std::byte>& png, std::size_t from) {
  for (std::size_t count = from; count > 1; --count) {
    std::vector<std::byte> container = Container("{}", png, count);
    if (Decodes(container)) return container;
  }
  return Container("{}", png, 1);
}

// The largest stated record stream, nearly all of it a text of printable characters drawn
// at random: LZMA codes nearly every byte as a literal, its slowest case.
std::vector<std::byte> LzmaLiterals() {
  const std::size_t size = VELMARA_DEFAULT_MAX_STREAM_SIZE - 4096;
  std::string text(size, ' ');
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (char& c : text) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>(' ' + (state >> 33) % 95);
  }
  const std::vector<std::byte> pixel = Png(1, 1, kStored, ZeroRows(1, 4, 0));
  return Container(std::move(text), pixel, 1);
}

// One frame of width 1024 whose image data is tiny blocks, as many rows as the record
// stream can hold.
std::vector<std::byte> TinyBlocks(const PngForm& form, std::uint8_t header) {
  constexpr std::uint32_t kWidth = 1024;
  constexpr std::uint64_t kRowBytes = 1 + kWidth * 4;
  // 11.5 bytes of stream per byte of image data, with room for the records around it.
  const std::uint64_t rows = (VELMARA_DEFAULT_MAX_STREAM_SIZE - 65536) * 2 / 23 / kRowBytes;
  const std::vector<std::byte> png = Png(kWidth, static_cast<std::uint32_t>(rows), form,
                                         TinyBlocksStream(rows * kRowBytes, header));
  return Container("{}", png, 1);
}

CostlyPayload Make(const std::string& name) {
  CostlyPayload payload{name, "", {}};
  if (name == "LzmaLiterals") {
    payload.what = "a 24 MiB record stream, nearly all a text of random printable characters";
    payload.container = LzmaLiterals();
  } else if (name == "StoredZeroFrames") {
    payload.what = "4096 x 4096 frames in the stored form, all zero, as many as the budget allows";
    payload.container = MostFrames(Png(kSide, kSide, kStored, ZeroRows(kSide, kSide * 4, 0)), 8);
  } else if (name == "TinyBlocksStored") {
    payload.what = "one stored-form frame of 1024 columns whose IDAT is one-byte dynamic blocks";
    payload.container = TinyBlocks(kStored, 0x5E);
  } else if (name == "TinyBlocksGeneral") {
    payload.what = "the same, decoded the general way (no gAMA, pHYs)";
    payload.container = TinyBlocks(kGeneralRgba, 0x9C);
  } else if (name == "PaethFrames") {
    payload.what = "4096 x 4096 8-bit RGBA frames, Paeth on every row, as many as decode";
    payload.container =
        MostFrames(Png(kSide, kSide, kGeneralRgba, ZeroRows(kSide, kSide * 4, 4)), 8);
  } else if (name == "Interlaced16Frames") {
    payload.what = "4096 x 4096 16-bit RGBA interlaced frames, as many as decode";
    const std::uint64_t bytes = InterlacedBytes(kSide, kSide, 64);
    // All zero, filter bytes included.
    payload.container = MostFrames(Png(kSide, kSide, kInterlaced16, ZeroBytes(bytes)), 8);
  } else if (name == "ManyBitmaps") {
    payload.what = "4,096 bitmaps of 1 x 1 in the stored form";
    payload.container =
        Container("{}", Png(1, 1, kStored, ZeroRows(1, 4, 0)), VELMARA_DEFAULT_MAX_BITMAPS);
  } else {
    throw std::invalid_argument("no costly payload \"" + name + "\"");
  }
  return payload;
}

}  // namespace

const CostlyPayload& GetCostlyPayload(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, CostlyPayload> made;
  const std::lock_guard lock(mutex);
  auto found = made.find(name);
  if (found == made.end()) found = made.emplace(name, Make(name)).first;
  return found->second;
}

}  // namespace quillora::bench
