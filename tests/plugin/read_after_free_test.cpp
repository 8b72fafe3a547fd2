// A read through a bitmap's pointers after its handle is freed: the pixel memory of a
// freed set stays mapped in Velmara's kept pool, so only the sanitizer's poisoning of
// that pool can report it. Built in every preset, run where AddressSanitizer is on.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include "velmara/velmara.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLORA_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace quillora::tests {
namespace {

[[maybe_unused]] std::vector<std::uint8_t> PackedPayload() {
  std::ifstream stream(
      std::filesystem::path(QUILLORA_PACKED_RESOURCES_DIR) / "DllTemplate.Images.lzma",
      std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

[[maybe_unused]] volatile std::uint32_t sink = 0;

// Reads every byte of the range, so that no optimiser drops the reads.
[[maybe_unused]] std::uint32_t ReadAll(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < size; ++at) sum += bytes[at];
  return sum;
}

struct FreedPointer {
  const char* name;
  const std::uint8_t* VelmaraBitmap::*data;
  std::size_t VelmaraBitmap::*size;

  friend void PrintTo(const FreedPointer& pointer, std::ostream* out) { *out << pointer.name; }
};

class ReadAfterFree : public testing::TestWithParam<FreedPointer> {};

TEST_P(ReadAfterFree, IsReportedBySanitizer) {
#if !defined(QUILLORA_TEST_ADDRESS_SANITIZER)
  GTEST_SKIP() << "needs AddressSanitizer (the asan preset)";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::uint8_t> payload = PackedPayload();
  ASSERT_FALSE(payload.empty());
  const auto readFreed = [&] {
    intptr_t handle = 0;
    if (Velmara_GetImageSet("DllTemplate.Images.lzma", payload.data(), payload.size(), &handle) !=
        VELMARA_OK) {
      std::_Exit(3);
    }
    size_t entry = 0;
    int32_t found = 0;
    VelmaraBitmap bitmap{};
    bitmap.size = sizeof bitmap;
    if (Velmara_ImageSetFindEntry(handle, VELMARA_KEY_BITMAPS, std::strlen(VELMARA_KEY_BITMAPS),
                                  &found, &entry) != VELMARA_OK ||
        found != 1 || Velmara_ImageSetBitmap(handle, entry, 0, &bitmap) != VELMARA_OK) {
      std::_Exit(4);
    }
    const std::uint8_t* data = bitmap.*GetParam().data;
    const std::size_t size = bitmap.*GetParam().size;
    sink = ReadAll(data, size);  // while live: no report
    if (Velmara_HandleFree(handle) != VELMARA_OK) std::_Exit(5);
    sink = ReadAll(data, size);
    std::_Exit(0);  // unreported: the death test fails
  };
  EXPECT_DEATH(readFreed(), "AddressSanitizer: use-after-poison");
#endif
}

INSTANTIATE_TEST_SUITE_P(
    VelmaraKeptPool, ReadAfterFree,
    testing::Values(FreedPointer{"pixels", &VelmaraBitmap::rgba, &VelmaraBitmap::rgbaSize},
                    FreedPointer{"png", &VelmaraBitmap::png, &VelmaraBitmap::pngSize}),
    [](const testing::TestParamInfo<FreedPointer>& info) { return info.param.name; });

}  // namespace
}  // namespace quillora::tests
