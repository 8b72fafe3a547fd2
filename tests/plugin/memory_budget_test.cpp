// One memory budget for a whole decode, against the decompression bombs it exists for:
// tiny payloads whose frames would decode to gigabytes. Each fixture is built here, row by
// row, so that no frame-sized buffer is made on the way. Each decode must fail with
// OVER_LIMIT naming the budget and what asked for it, without the process's peak memory
// passing the budget by more than 16 MiB (where the resident size measures the decode: no
// sanitizer), and the binder must refuse it before it decodes a single bitmap: it counts
// every bitmap from its header first, as Velmara's decode does without a callback or
// helpers (decode_peak_test.cpp measures the other ways in child processes).

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "base/memory_budget.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "imageset/image_set_error.h"
#include "png/stored_rows_inflate.h"
#include "records/nrbf_reader.h"
#include "resources/lzma_alone.h"
#include "tests/velmara_status.h"
#include "velmara/velmara.hpp"

namespace quillora::tests {
namespace {

using imageset::ImageSet;

void PutU32(std::vector<std::byte>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::byte(value >> shift));
}

void PutChunk(std::vector<std::byte>& out, const char* type, const std::vector<std::byte>& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  for (int i = 0; i < 4; ++i) out.push_back(std::byte(type[i]));
  out.insert(out.end(), data.begin(), data.end());
  const auto* covered = reinterpret_cast<const Bytef*>(out.data() + typeAt);
  PutU32(out, static_cast<std::uint32_t>(crc32(0, covered, static_cast<uInt>(4 + data.size()))));
}

struct Form {
  std::uint8_t bitDepth;
  std::uint8_t colourType;
  std::uint32_t bitsPerPixel;
  bool storedChunks;  // gAMA and pHYs, as the stored frame form has them
};
constexpr Form kStoredRgba{8, 6, 32, true};
constexpr Form kOneBitGrey{1, 0, 1, false};

// A PNG of width x height pixels, all zero, deflated one row at a time (level 5: the
// stored form's zlib header 78 5E).
std::vector<std::byte> ZeroPng(std::uint32_t width, std::uint32_t height, const Form& form) {
  std::vector<std::byte> png = {std::byte{0x89}, std::byte{'P'},  std::byte{'N'},  std::byte{'G'},
                                std::byte{'\r'}, std::byte{'\n'}, std::byte{0x1A}, std::byte{'\n'}};
  std::vector<std::byte> ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  for (const std::uint8_t b :
       {form.bitDepth, form.colourType, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}) {
    ihdr.push_back(std::byte{b});
  }
  PutChunk(png, "IHDR", ihdr);
  if (form.storedChunks) {
    std::vector<std::byte> gama;
    PutU32(gama, 45455);
    PutChunk(png, "gAMA", gama);
    std::vector<std::byte> phys;
    PutU32(phys, 3778);
    PutU32(phys, 3778);
    phys.push_back(std::byte{1});
    PutChunk(png, "pHYs", phys);
  }

  const std::vector<Bytef> row(1 + (std::size_t{width} * form.bitsPerPixel + 7) / 8, 0);
  z_stream zlib{};
  EXPECT_EQ(deflateInit(&zlib, 5), Z_OK);
  std::vector<std::byte> idat;
  std::array<Bytef, 1 << 16> buffer{};
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    zlib.next_in = const_cast<Bytef*>(row.data());
    zlib.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int result = Z_OK;
    do {
      zlib.next_out = buffer.data();
      zlib.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&zlib, last ? Z_FINISH : Z_NO_FLUSH);
      const auto* out = reinterpret_cast<const std::byte*>(buffer.data());
      idat.insert(idat.end(), out, out + (buffer.size() - zlib.avail_out));
    } while (zlib.avail_out == 0 || (last && result != Z_STREAM_END));
  }
  deflateEnd(&zlib);
  PutChunk(png, "IDAT", idat);
  PutChunk(png, "IEND", {});
  return png;
}

// A payload of count bitmaps, each the same file.
std::vector<std::uint8_t> Payload(const std::vector<std::byte>& png, std::size_t count) {
  imageset::BitmapDictionary bitmaps;
  for (std::size_t n = 1; n <= count; ++n) {
    imageset::Bitmap bitmap;
    bitmap.png = png;
    bitmaps.Add(std::to_string(n) + ".png", std::move(bitmap));
  }
  ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), std::string("1.0.0.0"));
  imageSet.Add(std::string(imageset::kConfigKey), std::string("{}"));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  const std::vector<std::byte> container =
      resources::EncodeLzmaAlone(imageset::EncodeImageSet(imageSet));
  const auto* first = reinterpret_cast<const std::uint8_t*>(container.data());
  return {first, first + container.size()};
}

// The process's peak resident memory so far, in bytes (0 where unknown).
std::uint64_t PeakResident() {
#if defined(__linux__)
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#else
  return 0;
#endif
}

constexpr std::uint64_t kMiB = 1u << 20;

// ThreadSanitizer keeps several shadow bytes per byte of memory, and these decodes run on
// one thread: what they show is shown by the other builds.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "memory is measured without ThreadSanitizer"
#else
#define SKIP_UNDER_THREAD_SANITIZER() (void)0
#endif

// AddressSanitizer keeps freed memory in quarantine and shadows the rest: the resident size
// measures the sanitizer, not the decode.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeasures = false;
#else
constexpr bool kResidentSizeMeasures = true;
#endif

// The default limits refuse the payload with OVER_LIMIT, naming the budget and the bitmap
// that asked; the peak memory of the attempt stays within the budget.
void ExpectRefused(const std::vector<std::uint8_t>& payload, const char* asked) {
  const std::uint64_t peakBefore = PeakResident();
  intptr_t handle = 42;
  ClearLastError();
  EXPECT_TRUE(FailedWith(Velmara_DecodeImageSet("bomb", payload.data(), payload.size(), nullptr,
                                                nullptr, nullptr, &handle),
                         VELMARA_STATUS_OVER_LIMIT,
                         "over the memory budget of 536,870,912 bytes: the pixels and PNG file "
                         "of bitmap"));
  EXPECT_NE(std::string(Velmara_LastError()).find(asked), std::string::npos) << Velmara_LastError();
  EXPECT_EQ(handle, 42);
  if (kResidentSizeMeasures) {
    EXPECT_LE(PeakResident(), peakBefore + VELMARA_DEFAULT_MEMORY_BUDGET + 16 * kMiB);
  }
}

// Counts every bitmap as the step-by-step decode does, and decodes none.
class CountingSource : public imageset::BitmapSource {
 public:
  explicit CountingSource(quillora::MemoryBudget& budget) : budget_(budget) {}
  void Count(const std::string& what, std::span<const std::byte> png,
             const png::PngLimits& limits) override {
    imageset::CountBitmap(budget_, what, png, limits);
  }
  imageset::Bitmap Decode(std::int32_t, std::span<const std::byte>,
                          const png::PngLimits&) override {
    ++decoded;
    return {};
  }
  int decoded = 0;

 private:
  quillora::MemoryBudget& budget_;
};

// The binder refuses the set before it decodes (and so allocates the pixels of) a single
// bitmap.
void ExpectRefusedBeforeAnyPixel(const std::vector<std::uint8_t>& payload) {
  const std::vector<std::byte> records =
      resources::DecodeLzmaAlone(std::as_bytes(std::span(payload)));
  quillora::MemoryBudget budget(VELMARA_DEFAULT_MEMORY_BUDGET);
  CountingSource source(budget);
  try {
    (void)imageset::BindImageSet(records::ReadGraph(records), {}, source);
    ADD_FAILURE() << "bound";
  } catch (const quillora::StatusError& error) {
    EXPECT_EQ(error.Status(), VELMARA_STATUS_OVER_LIMIT) << error.what();
  }
  EXPECT_EQ(source.decoded, 0);
}

// 8 stored-form frames of 4096 x 4096: 512 MiB of pixels from about a kilobyte.
TEST(MemoryBudget, EightLargestStoredFormFramesAreRefused) {
  SKIP_UNDER_THREAD_SANITIZER();
  const std::vector<std::uint8_t> payload = Payload(ZeroPng(4096, 4096, kStoredRgba), 8);
  EXPECT_LT(payload.size(), 4096u);
  ExpectRefused(payload, "(4,096 x 4,096) asks for 67,");
  ExpectRefusedBeforeAnyPixel(payload);
}

// As many of them as the default stream limit holds (about 380 of 65 KB: 24 GiB asked for;
// 1,000 would be refused for their stream first).
TEST(MemoryBudget, AsManyLargestFramesAsTheStreamHoldsAreRefused) {
  SKIP_UNDER_THREAD_SANITIZER();
  const std::vector<std::byte> png = ZeroPng(4096, 4096, kStoredRgba);
  // Room for each bitmap's records and the set's own.
  const std::size_t count = (VELMARA_DEFAULT_MAX_STREAM_SIZE - 65536) / (png.size() + 64);
  EXPECT_GT(count, 300u);
  const std::vector<std::uint8_t> payload = Payload(png, count);
  ExpectRefused(payload, "(4,096 x 4,096) asks for 67,");
  ExpectRefusedBeforeAnyPixel(payload);
}

// 4,096 frames as 1-bit grey PNGs of about 2 KB: 256 GiB asked for, a form 32 times denser
// than the stored one.
TEST(MemoryBudget, FourThousandOneBitFramesAreRefused) {
  SKIP_UNDER_THREAD_SANITIZER();
  const std::vector<std::byte> png = ZeroPng(4096, 4096, kOneBitGrey);
  EXPECT_LT(png.size(), 4096u);
  const std::vector<std::uint8_t> payload = Payload(png, 4096);
  ExpectRefused(payload, "(4,096 x 4,096) asks for 67,");
  ExpectRefusedBeforeAnyPixel(payload);
}

// Within the budget a set decodes; one frame more and it does not, with the caller's budget
// named. Where the build has no fast inflate, frames of the stored form go through the
// general decoder, whose scratch (the inflated scanlines and the image, 8 MiB here) must
// fit beside the pixels as well, and the set is refused for the scratch its first frame
// needs, before any pixel.
TEST(MemoryBudget, ASetWithinTheCallersBudgetDecodes) {
  const std::vector<std::byte> png = ZeroPng(1024, 1024, kStoredRgba);  // 4 MiB of pixels
  const bool inPlace = png::HaveStoredRowsInflate();
  VelmaraLimits limits = Velmara::DefaultLimits();
  limits.memoryBudget = (inPlace ? 16 : 22) * kMiB;
  const std::vector<std::uint8_t> fits = Payload(png, 3);
  const Velmara::ImageSet images = Velmara::DecodeImageSet(Velmara::Stream("fits", fits), limits);
  EXPECT_EQ(images.FindBitmaps(VELMARA_KEY_BITMAPS)->At(2).rgba.size(), 4 * kMiB);

  const std::vector<std::uint8_t> over = Payload(png, 4);
  intptr_t handle = 42;
  EXPECT_TRUE(FailedWith(
      Velmara_DecodeImageSet("over", over.data(), over.size(), &limits, nullptr, nullptr, &handle),
      VELMARA_STATUS_OVER_LIMIT,
      inPlace ? "over the memory budget of 16,777,216 bytes: the pixels and PNG "
                "file of bitmap \"4.png\" (1,024 x 1,024)"
              : "over the memory budget of 23,068,672 bytes: the decoder's "
                "scratch for bitmap \"1.png\""));
}

// The container's decode is counted first, before it starts: the LZMA decoder's tables,
// whose size the properties byte chooses (up to 6 MiB), then the stated record stream.
TEST(MemoryBudget, TheContainersDecodeIsCountedFirst) {
  const std::vector<std::uint8_t> payload = Payload(ZeroPng(8, 8, kStoredRgba), 1);
  std::vector<std::uint8_t> largestTables = payload;
  largestTables[0] = 224;  // lc 8, lp 4, pb 4
  struct Case {
    const std::vector<std::uint8_t>& payload;
    std::uint64_t budget;
    const char* message;
  };
  for (const Case& c : {
           Case{payload, 100,
                "small: over the memory budget of 100 bytes: the LZMA decoder's tables (lc 3, "
                "lp 0) asks for 15,980 bytes with 0 already counted"},
           Case{payload, 16000,
                "small: over the memory budget of 16,000 bytes: the record stream asks for"},
           Case{largestTables, kMiB,
                "small: over the memory budget of 1,048,576 bytes: the LZMA decoder's tables "
                "(lc 8, lp 4) asks for 6,295,148 bytes"},
       }) {
    VelmaraLimits limits = Velmara::DefaultLimits();
    limits.memoryBudget = c.budget;
    intptr_t handle = 42;
    EXPECT_TRUE(FailedWith(Velmara_DecodeImageSet("small", c.payload.data(), c.payload.size(),
                                                  &limits, nullptr, nullptr, &handle),
                           VELMARA_STATUS_OVER_LIMIT, c.message));
    EXPECT_EQ(handle, 42);
  }
}

}  // namespace
}  // namespace quillora::tests
