// The bound on deflate blocks (png/deflate_blocks.h): image data made of one-byte
// dynamic blocks, each of which makes an inflater build its tables again, is refused
// as soon as it passes one block per KiB of the image and 64 more; what encoders write
// passes. Through Velmara: frames are counted once a decode has inflated 8 MiB of image
// data, in the stored form and in frames decoded the general way.

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "png/deflate_blocks.h"
#include "png/png_error.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "imageset/image_set_error.h"
#include "resources/lzma_alone.h"
#include "tests/png_forms.h"
#include "tests/velmara_status.h"
#include "velmara/velmara.h"

namespace quillora::tests {
namespace {

class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used_ == 0) bytes.push_back(std::byte{0});
      if ((value >> i) & 1u) bytes.back() |= std::byte(1u << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  // Pads with zero bits to the next byte.
  void Align() { used_ = 0; }
  std::vector<std::byte> bytes;

 private:
  int used_ = 0;
};

// A dynamic block holding one zero byte (92 bits): literal 0, end-of-block and one
// distance code of 1 bit each, told with the code-length codes 1 and 18.
void PutTinyBlock(BitWriter& out) {
  out.Put(0, 1);
  out.Put(2, 2);
  out.Put(0, 5);
  out.Put(0, 5);
  out.Put(14, 4);
  for (const int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1}) {
    out.Put(symbol == 18 || symbol == 1 ? 1 : 0, 3);
  }
  out.Put(0, 1);
  out.Put(1, 1);
  out.Put(127, 7);
  out.Put(1, 1);
  out.Put(106, 7);
  out.Put(0, 1);
  out.Put(0, 1);
  out.Put(0, 1);
  out.Put(1, 1);
}

// size zero bytes as a zlib stream (header 78 5E) of size one-byte blocks, then an empty
// final fixed-code block.
std::vector<std::byte> TinyBlocks(std::size_t size) {
  BitWriter out;
  out.Put(0x78, 8);
  out.Put(0x5E, 8);
  for (std::size_t i = 0; i < size; ++i) PutTinyBlock(out);
  out.Put(1, 1);  // BFINAL, fixed codes, end-of-block (seven zero bits)
  out.Put(1, 2);
  out.Put(0, 7);
  out.Align();
  const std::vector<Bytef> zeros(size, 0);
  const uLong adler = adler32(adler32(0, nullptr, 0), zeros.data(), static_cast<uInt>(size));
  std::vector<std::byte> stream = std::move(out.bytes);
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(std::byte((adler >> shift) & 0xFF));
  return stream;
}

std::vector<std::byte> Deflated(std::size_t zeros) {
  std::vector<Bytef> in(zeros, 0);
  uLongf size = compressBound(static_cast<uLong>(zeros));
  std::vector<Bytef> out(size);
  EXPECT_EQ(compress2(out.data(), &size, in.data(), static_cast<uLong>(zeros), 5), Z_OK);
  const auto* first = reinterpret_cast<const std::byte*>(out.data());
  return {first, first + size};
}

// A PNG of width x height zero pixels with that image data: 8-bit RGBA in the stored
// form (with gAMA and pHYs), else 8-bit RGB, which is decoded the general way.
std::vector<std::byte> Png(std::uint32_t width, std::uint32_t height, bool stored,
                           const std::vector<std::byte>& imageData) {
  return tests::PngAround(width, height, 8, stored ? 6 : 2, false, stored, imageData);
}

struct BlockCase {
  const char* name;
  std::vector<std::byte> stream;
  std::uint64_t inflatedBytes;
  bool refused;
};

class DeflateBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(DeflateBlocks, AreBoundedByTheImageSize) {
  const BlockCase& c = GetParam();
  if (!c.refused) {
    EXPECT_NO_THROW(png::CheckDeflateBlocks(c.stream, c.inflatedBytes, "PNG"));
    return;
  }
  try {
    png::CheckDeflateBlocks(c.stream, c.inflatedBytes, "PNG");
    FAIL() << "not refused";
  } catch (const png::PngError& error) {
    EXPECT_EQ(error.Status(), VELMARA_STATUS_OVER_LIMIT);
    EXPECT_NE(std::string(error.what())
                  .find("PNG image data has more than " +
                        std::to_string(png::MaxDeflateBlocks(c.inflatedBytes)) + " deflate blocks"),
              std::string::npos)
        << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeflateBlocks,
                         testing::Values(
                             // zlib's 64 MiB of zeros: a few thousand blocks of 16,384 symbols.
                             BlockCase{"ZlibsOwn", Deflated(64u << 20), 64u << 20, false},
                             // 63 blocks and the final one: at the bound for small images.
                             BlockCase{"AtTheBound", TinyBlocks(63), 63, false},
                             BlockCase{"OnePast", TinyBlocks(64), 64, true},
                             // 1 MiB of image: 1,024 + 64 blocks allowed.
                             BlockCase{"OneBytePerBlock", TinyBlocks(20000), 1u << 20, true},
                             BlockCase{"DamagedIsLeftToTheDecoder",
                                       {std::byte{0x78}, std::byte{0x5E}, std::byte{0xFF}},
                                       100,
                                       false}),
                         [](const testing::TestParamInfo<BlockCase>& info) {
                           return info.param.name;
                         });

std::vector<std::uint8_t> Payload(const std::vector<std::vector<std::byte>>& pngs) {
  imageset::BitmapDictionary bitmaps;
  for (std::size_t n = 0; n < pngs.size(); ++n) {
    imageset::Bitmap bitmap;
    bitmap.png = pngs[n];
    bitmaps.Add(std::to_string(n + 1) + ".png", std::move(bitmap));
  }
  imageset::ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), std::string("1.0.0.0"));
  imageSet.Add(std::string(imageset::kConfigKey), std::string("{}"));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  const std::vector<std::byte> container =
      resources::EncodeLzmaAlone(imageset::EncodeImageSet(imageSet), {}, 1);
  const auto* first = reinterpret_cast<const std::uint8_t*>(container.data());
  return {first, first + container.size()};
}

bool Decodes(const std::vector<std::uint8_t>& payload) {
  intptr_t handle = 0;
  ClearLastError();
  if (Velmara_GetImageSet("blocks", payload.data(), payload.size(), &handle) != VELMARA_OK) {
    return false;
  }
  EXPECT_EQ(Velmara_HandleFree(handle), VELMARA_OK);
  return true;
}

// 256 x 64 pixels: 65,600 bytes of RGBA image data, 128 blocks allowed.
constexpr std::uint32_t kWidth = 256;
constexpr std::uint32_t kHeight = 64;
constexpr std::size_t kImageData = (1 + 4 * kWidth) * kHeight;
constexpr std::size_t kRgbImageData = (1 + 3 * kWidth) * kHeight;

TEST(VelmaraDeflateBlocks, GeneralFormFramesAreCountedPastEightMiB) {
  // 1024 x 256 RGB: 786,688 bytes of image data, 9 MB as one-byte blocks.
  constexpr std::uint32_t kLargeWidth = 1024;
  constexpr std::uint32_t kLargeHeight = 256;
  constexpr std::size_t kLargeImageData = (1 + 3 * kLargeWidth) * kLargeHeight;
  EXPECT_TRUE(Decodes(Payload({Png(kWidth, kHeight, false, TinyBlocks(kRgbImageData))})))
      << Velmara_LastError();
  EXPECT_TRUE(Decodes(Payload({Png(kLargeWidth, kLargeHeight, false, Deflated(kLargeImageData))})))
      << Velmara_LastError();
  EXPECT_FALSE(
      Decodes(Payload({Png(kLargeWidth, kLargeHeight, false, TinyBlocks(kLargeImageData))})));
  EXPECT_EQ(Velmara_LastStatus(), VELMARA_STATUS_OVER_LIMIT);
  EXPECT_NE(std::string(Velmara_LastError()).find("deflate blocks"), std::string::npos)
      << Velmara_LastError();
}

TEST(VelmaraDeflateBlocks, StoredFormFramesAreCountedPastEightMiB) {
  // Each frame's image data is 65,600 one-byte blocks: 754 KB. The first 8 MiB of them
  // (eleven frames) are inflated as they are; the twelfth is counted and refused.
  const std::vector<std::byte> png = Png(kWidth, kHeight, true, TinyBlocks(kImageData));
  ASSERT_GT(png.size(), 700'000u);
  const std::size_t unchecked = (std::size_t{8} << 20) / (png.size() - 100);
  EXPECT_TRUE(Decodes(Payload(std::vector(unchecked, png))));
  EXPECT_FALSE(Decodes(Payload(std::vector(unchecked + 2, png))));
  EXPECT_EQ(Velmara_LastStatus(), VELMARA_STATUS_OVER_LIMIT);
  EXPECT_NE(std::string(Velmara_LastError()).find("deflate blocks"), std::string::npos)
      << Velmara_LastError();
}

}  // namespace
}  // namespace quillora::tests
