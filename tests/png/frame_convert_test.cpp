// The frame converter on PNGs built here sample by sample, in every colour type and bit
// depth, against pixels worked out by the PNG rules themselves: samples of d bits scaled by
// 255 / (2^d - 1), 16-bit samples rounded to the nearest 8-bit value, tRNS colours fully
// transparent, fully transparent pixels (0, 0, 0, 0).

#include "png/frame_convert.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "png/png_chunks.h"
#include "png/png_decode.h"
#include "png/png_error.h"

namespace quillora::png {
namespace {

using Bytes = std::vector<std::byte>;

// The expected 16 x 4 and 68-byte texts in the refusal test are worked out from these two sizes.
// At 8-bit grey each row is 1 filter byte plus 16 samples, so 4 rows give 68 bytes; changing
// either size means changing those texts too.
constexpr std::uint32_t kWidth = 16;
constexpr std::uint32_t kHeight = 4;

// Describes one PNG to build. The tests initialise it by position, so the order of the fields
// matters.
struct Source {
  std::uint8_t colourType = 0;
  std::uint8_t bitDepth = 8;
  std::vector<std::uint8_t> palette;  // RGB triples
  // Raw tRNS chunk data, whose layout depends on the colour type: a big-endian 16-bit sample for
  // grey, one alpha byte per entry for a palette. Left empty, no chunk is written.
  std::vector<std::uint8_t> trns;
  // The samples of pixel (x, y), one per channel, each within the bit depth.
  std::function<std::vector<std::uint32_t>(std::uint32_t x, std::uint32_t y)> samples;
};

// Returns an owning copy, not a view, so it may be called on temporaries such as the signature
// list.
Bytes Span(const std::vector<std::uint8_t>& bytes) {
  Bytes out;
  for (const std::uint8_t b : bytes) out.push_back(static_cast<std::byte>(b));
  return out;
}

// Packs the samples of each row MSB first at the bit depth, behind filter type 0.
Bytes EncodePng(const Source& source, std::uint32_t width, std::uint32_t height) {
  // The uncompressed scanlines, all rows in one buffer, which then becomes a single IDAT chunk.
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    std::uint32_t bits = 0;
    std::uint32_t pending = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      for (const std::uint32_t sample : source.samples(x, y)) {
        // Fewer than 8 bits are waiting when a sample arrives, so at most 16 bits in use ever sit
        // in the 32-bit accumulator. Bits already written stay above them and are dropped by the
        // cast to a byte. At depth 4, samples 3 and 10 become 0x3A.
        pending = (pending << source.bitDepth) | sample;
        bits += source.bitDepth;
        while (bits >= 8) {
          raw.push_back(static_cast<std::uint8_t>(pending >> (bits - 8)));
          bits -= 8;
        }
      }
    }
    // A row must end on a byte boundary, so leftover bits move to the high end and zeros fill the
    // rest. Three 1-bit samples 1, 0, 1 would give 0xA0.
    if (bits > 0) raw.push_back(static_cast<std::uint8_t>(pending << (8 - bits)));
  }
  // compressBound gives the worst-case size for the buffer; compress2 then overwrites length with
  // the size really used, and the resize cuts the unused tail off before it can reach IDAT.
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> deflated(length);
  compress2(deflated.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9);
  deflated.resize(length);

  Bytes png = Span({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  Bytes ihdr;
  AppendPngU32(ihdr, width);
  AppendPngU32(ihdr, height);
  // The five bytes that end IHDR: bit depth, colour type, then zeros for deflate compression, the
  // standard filter set and no interlacing. The depth and type are not checked against each other,
  // which lets the refusal test build a forbidden pair.
  for (const std::uint8_t b :
       {source.bitDepth, source.colourType, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}) {
    ihdr.push_back(static_cast<std::byte>(b));
  }
  AppendPngChunk(png, "IHDR", ihdr);
  AppendPngChunk(png, "cHRM", Bytes(32, std::byte{1}));  // ignored, as every colour chunk is
  // PNG wants PLTE before tRNS and both before IDAT, so the order of these calls matters.
  if (!source.palette.empty()) AppendPngChunk(png, "PLTE", Span(source.palette));
  if (!source.trns.empty()) AppendPngChunk(png, "tRNS", Span(source.trns));
  AppendPngChunk(png, "IDAT", Span(deflated));
  AppendPngChunk(png, "IEND", {});
  return png;
}

std::vector<std::uint8_t> StoredPixels(const Bytes& stored) { return DecodeAnyPng(stored).rgba; }

// Below 16 bits the division is exact, since 1, 3, 15 and 255 all divide 255: a 4-bit 5 becomes 5
// * 17 = 85. At 16 bits, adding 32767, just under half the divisor, rounds to nearest: 40000
// becomes 156. The largest product still fits 32 bits.
std::uint8_t Scale(std::uint32_t sample, std::uint8_t bitDepth) {
  if (bitDepth == 16) return static_cast<std::uint8_t>((sample * 255 + 32767) / 65535);
  return static_cast<std::uint8_t>(sample * 255 / ((1u << bitDepth) - 1));
}

// Pairs a source with the RGBA pixels it must convert to. The change text is looked for as a
// substring, so it can leave out the leading depth and serve several depths.
struct Case {
  const char* name;
  Source source;
  std::function<std::vector<std::uint8_t>(std::uint32_t x, std::uint32_t y)> expected;  // RGBA
  const char* change;
};

// A repeatable scatter of sample values within the depth. The source and the expected pixels both
// call it, so they agree without a stored table. Unsigned wrap-around does no harm because the
// modulus is a power of two.
std::uint32_t Wave(std::uint32_t x, std::uint32_t y, std::uint8_t bitDepth) {
  return (x * 2654435761u + y * 40503u) % (1u << bitDepth);
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const std::uint8_t depth : {1, 2, 4, 8, 16}) {
    // The lambdas take depth by value because the cases are called after this loop has ended.
    Source grey{0, depth, {}, {}, [depth](auto x, auto y) {
                  return std::vector<std::uint32_t>{Wave(x, y, depth)};
                }};
    cases.push_back({"grey", grey,
                     [depth](auto x, auto y) {
                       const std::uint8_t g = Scale(Wave(x, y, depth), depth);
                       return std::vector<std::uint8_t>{g, g, g, 255};
                     },
                     "-bit grey converted to 8-bit RGBA"});
  }
  // A grey whose value tRNS makes transparent.
  Source keyed{
      0, 4, {}, {0, 5}, [](auto x, auto y) { return std::vector<std::uint32_t>{(x + y) % 16}; }};
  // The tRNS bytes {0, 5} are the 16-bit value 5, compared with the sample before scaling. Pixels
  // (5, 0) and (4, 1) therefore become transparent, while a sample of 6 turns into an opaque 102.
  cases.push_back({"grey with tRNS", keyed,
                   [](auto x, auto y) {
                     const std::uint32_t v = (x + y) % 16;
                     const auto g = static_cast<std::uint8_t>(v * 17);
                     return v == 5 ? std::vector<std::uint8_t>{0, 0, 0, 0}
                                   : std::vector<std::uint8_t>{g, g, g, 255};
                   },
                   "4-bit grey with tRNS transparency converted to 8-bit RGBA, fully transparent "
                   "pixels set to (0, 0, 0, 0)"});
  for (const std::uint8_t depth : {1, 2, 4, 8}) {
    Source palette{3, depth, {}, {}, [depth](auto x, auto y) {
                     return std::vector<std::uint32_t>{Wave(x, y, depth)};
                   }};
    // Fills all 2^depth entries so that no index falls outside the palette. At depth 8 the
    // products pass 255 and wrap, and the expected pixels use the same casts. Entry 0 is (0, 255,
    // 0), so its green has to be cleared.
    for (std::uint32_t i = 0; i < (1u << depth); ++i) {
      palette.palette.insert(palette.palette.end(),
                             {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i),
                              static_cast<std::uint8_t>(i * 7)});
    }
    // Entries past the end of tRNS are opaque, hence 255 for index 2 and up. At depth 1 there are
    // no such entries.
    palette.trns = {0, 128};  // entry 0 transparent (with a colour), entry 1 half
    cases.push_back({"palette", palette,
                     [depth](auto x, auto y) {
                       const std::uint32_t i = Wave(x, y, depth);
                       if (i == 0) return std::vector<std::uint8_t>{0, 0, 0, 0};
                       return std::vector<std::uint8_t>{
                           static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 7),
                           static_cast<std::uint8_t>(i == 1 ? 128 : 255)};
                     },
                     "-bit palette with tRNS transparency converted to 8-bit RGBA, fully "
                     "transparent pixels set to (0, 0, 0, 0)"});
  }
  // Swapping the arguments of Wave gives red and green different patterns, so mixed-up channels
  // would show.
  Source rgb16{
      2, 16, {}, {}, [](auto x, auto y) {
        return std::vector<std::uint32_t>{Wave(x, y, 16), Wave(y, x, 16), (x * 4099) & 0xFFFF};
      }};
  cases.push_back({"16-bit RGB", rgb16,
                   [](auto x, auto y) {
                     return std::vector<std::uint8_t>{Scale(Wave(x, y, 16), 16),
                                                      Scale(Wave(y, x, 16), 16),
                                                      Scale((x * 4099) & 0xFFFF, 16), 255};
                   },
                   "16-bit RGB converted to 8-bit RGBA"});
  // Column 3 has alpha 0 over a varying grey, which must be cleared; elsewhere alpha 40000 scales
  // to 156.
  Source greyAlpha16{4, 16, {}, {}, [](auto x, auto y) {
                       return std::vector<std::uint32_t>{Wave(x, y, 16), x == 3 ? 0u : 40000u};
                     }};
  cases.push_back({"16-bit grey with alpha", greyAlpha16,
                   [](auto x, auto y) {
                     const std::uint8_t g = Scale(Wave(x, y, 16), 16);
                     return x == 3 ? std::vector<std::uint8_t>{0, 0, 0, 0}
                                   : std::vector<std::uint8_t>{g, g, g, Scale(40000, 16)};
                   },
                   "16-bit grey with alpha converted to 8-bit RGBA, fully transparent pixels set "
                   "to (0, 0, 0, 0)"});
  // Columns 0, 5, 10 and 15 are transparent but still carry a blue of 7, so a converter that
  // merely copied the samples would fail.
  Source rgba8{6, 8, {}, {}, [](auto x, auto y) {
                 return std::vector<std::uint32_t>{x * 9, y * 50, 7, x % 5 == 0 ? 0u : 200u};
               }};
  cases.push_back(
      {"8-bit RGBA with other chunks", rgba8,
       [](auto x, auto y) {
         return x % 5 == 0 ? std::vector<std::uint8_t>{0, 0, 0, 0}
                           : std::vector<std::uint8_t>{static_cast<std::uint8_t>(x * 9),
                                                       static_cast<std::uint8_t>(y * 50), 7, 200};
       },
       "8-bit RGBA re-encoded in the stored form, fully transparent pixels set to (0, 0, 0, 0)"});
  return cases;
}

TEST(FrameConvert, EveryColourTypeAndBitDepthGivesThePixelsThePngRulesGive) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.source.bitDepth) + "-bit");
    const FrameConversion conversion =
        ConvertToFramePng(EncodePng(c.source, kWidth, kHeight), kWidth, kHeight);
    // Checks that the output passes the frame check itself, apart from whether its pixels are
    // right.
    EXPECT_NO_THROW(CheckFramePng(conversion.png, kWidth, kHeight));
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::vector<std::uint8_t> pixel = c.expected(x, y);
        expected.insert(expected.end(), pixel.begin(), pixel.end());
      }
    }
    EXPECT_EQ(StoredPixels(conversion.png), expected);
    EXPECT_NE(conversion.change.find(c.change), std::string::npos) << conversion.change;
  }
}

TEST(FrameConvert, EverySixteenBitValueRoundsToTheNearestEightBitOne) {
  // In a 256 x 256 picture the sample equals the pixel's index, so each 16-bit value appears once
  // and its red byte lies at value * 4.
  Source all{0, 16, {}, {}, [](auto x, auto y) { return std::vector<std::uint32_t>{y * 256 + x}; }};
  const FrameConversion conversion = ConvertToFramePng(EncodePng(all, 256, 256), 256, 256);
  const std::vector<std::uint8_t> pixels = StoredPixels(conversion.png);
  for (std::uint32_t value = 0; value < 65536; ++value) {
    // Since 257 is odd, no value lies exactly halfway: 128 gives 0 and 129 gives 1.
    const std::uint32_t nearest = (value * 255 + 32767) / 65535;  // v / 257, half up
    ASSERT_EQ(pixels[value * 4], nearest) << "16-bit value " << value;
  }
}

// Reads in binary mode so that no newline translation alters the bytes. A file that cannot be
// opened gives an empty result.
Bytes ReadFrame(const char* name) {
  std::ifstream in(
      std::filesystem::path(QUILLORA_SOURCE_DIR) / "assets/Brindleway_16/frames" / name,
      std::ios::binary);
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes bytes;
  for (const char c : chars) bytes.push_back(static_cast<std::byte>(c));
  return bytes;
}

TEST(FrameConvert, AFrameInTheStoredFormIsKeptByteForByte) {
  const Bytes frame = ReadFrame("1.png");
  const FrameConversion conversion = ConvertToFramePng(frame, 300, 300);
  EXPECT_EQ(conversion.change, "");
  EXPECT_EQ(conversion.png, frame);
}

TEST(FrameConvert, AStoredFormFrameWithColouredTransparentPixelsIsCleared) {
  std::vector<std::uint8_t> rgba(kWidth * kHeight * 4, 0);
  // A step of 8 bytes is two pixels, so coloured and already clear pixels alternate, all with
  // alpha 0.
  for (std::size_t at = 0; at < rgba.size(); at += 8) rgba[at] = 99;  // red, alpha 0
  const FrameConversion conversion =
      ConvertToFramePng(WriteFramePng(rgba, kWidth, kHeight), kWidth, kHeight);
  EXPECT_EQ(conversion.change, "8-bit RGBA, fully transparent pixels set to (0, 0, 0, 0)");
  EXPECT_EQ(StoredPixels(conversion.png), std::vector<std::uint8_t>(rgba.size(), 0));
}

TEST(FrameConvert, RefusalsNameTheRuleBeforeAnyPixelIsDecoded) {
  Source grey{0, 8, {}, {}, [](auto, auto) { return std::vector<std::uint32_t>{1}; }};
  struct Refusal {
    const char* name;
    std::function<void()> convert;
    const char* message;
  };
  // The lambdas hold grey by reference and run inside this test, while it is still alive. Each
  // input aims at one rule; the 20 x 4 picture, for instance, matches its expected size, leaving
  // just the limit to refuse it.
  const Refusal refusals[] = {
      {"another size", [&] { (void)ConvertToFramePng(EncodePng(grey, 8, 4), kWidth, kHeight); },
       "IHDR size 8 x 4, expected 16 x 4 (MaxSize_W x MaxSize_H)"},
      {"over the limits",
       [&] {
         (void)ConvertToFramePng(EncodePng(grey, 20, 4), 20, 4, PngLimits{16, 16});
       },
       "PNG size 20 x 4 exceeds the limit of 16 x 16"},
      {"a bit depth PNG does not have",
       [&] {
         // Works on a copy, because the other entries share grey.
         Source odd = grey;
         odd.colourType = 2;
         odd.bitDepth = 4;
         odd.samples = [](auto, auto) { return std::vector<std::uint32_t>{1, 1, 1}; };
         (void)ConvertToFramePng(EncodePng(odd, kWidth, kHeight), kWidth, kHeight);
       },
       "IHDR bit depth 4 with colour type 2 is not a PNG combination"},
      {"data for more rows than IHDR gives",
       [&] {
         const Bytes taller = EncodePng(grey, kWidth, 400);
         Bytes header = EncodePng(grey, kWidth, kHeight);
         // 33 is the 8-byte signature plus the 25-byte IHDR chunk: length, type, 13 data bytes and
         // CRC. Cutting between whole chunks keeps their CRCs valid, so the 400 rows of data, 6800
         // bytes, meet a header that allows 68.
         header.resize(33);  // signature and IHDR of the 16 x 4 picture
         Bytes png = header;
         png.insert(png.end(), taller.begin() + 33, taller.end());
         (void)ConvertToFramePng(png, kWidth, kHeight);
       },
       "IDAT inflates to more than the 68 bytes of scanlines that IHDR gives"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    try {
      refusal.convert();
      ADD_FAILURE() << "accepted";
    } catch (const PngError& error) {
      // Compares the whole message, so rewording a refusal in the converter means updating the
      // table above.
      EXPECT_EQ(std::string(error.what()), refusal.message);
    }
  }
}

}  // namespace
}  // namespace quillora::png
