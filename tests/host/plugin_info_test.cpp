// The pieces of `quillora info` that need no plug-in: the drawn-pixel box, the
// thousands separator and the identity block.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "base/format_count.h"
#include "host/plugin_info.h"

namespace quillora::host {
namespace {

struct Pixel {
  std::uint32_t x;
  std::uint32_t y;
  std::uint8_t alpha;
};

struct BoxCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::vector<Pixel> pixels;  // all others are fully transparent (and coloured, to show
                              // that colour alone does not count as drawn)
  PixelBox expected;

  friend void PrintTo(const BoxCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class DrawnBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(DrawnBox, CoversExactlyThePixelsWithAlpha) {
  const BoxCase& testCase = GetParam();
  std::vector<std::uint8_t> rgba(std::size_t{testCase.width} * testCase.height * 4, 0xFF);
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    rgba[i] = 0;
  }
  for (const Pixel& pixel : testCase.pixels) {
    rgba[(std::size_t{pixel.y} * testCase.width + pixel.x) * 4 + 3] = pixel.alpha;
  }
  EXPECT_EQ(DrawnPixelBox(rgba.data(), testCase.width, testCase.height), testCase.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawnBox,
    ::testing::Values(BoxCase{"NothingDrawn", 4, 3, {}, PixelBox{}},
                      BoxCase{"EmptyBitmap", 0, 0, {}, PixelBox{}},
                      BoxCase{"OnePixel", 4, 3, {{2, 1, 1}}, PixelBox{2, 1, 2, 1, false}},
                      BoxCase{
                          "Corners", 5, 4, {{4, 0, 255}, {0, 3, 9}}, PixelBox{0, 0, 4, 3, false}},
                      // The extremes on each side come from different pixels.
                      BoxCase{"Scattered",
                              8,
                              8,
                              {{3, 1, 200}, {6, 4, 1}, {1, 5, 50}, {4, 6, 80}},
                              PixelBox{1, 1, 6, 6, false}},
                      BoxCase{"NotSquare", 7, 2, {{6, 1, 128}}, PixelBox{6, 1, 6, 1, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts in info's text are grouped by base/format_count.h, the home of every message's counts.
TEST(FormatCount, GroupsByThree) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {2070, "2,070"},
      {316252, "316,252"},
      {1234567, "1,234,567"},
      {-2070, "-2,070"},
      {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(FormatCount(value), expected) << value;
  }
}

// A PE identity shows its fixed part first; an empty value leaves no trailing blank; a
// file without identity says so, and its JSON is null.
TEST(IdentityText, ShowsEveryStringInStoredOrder) {
  plugin_format::ModuleIdentity identity;
  identity.format = plugin_format::PluginKind::kPe;
  identity.source = "VERSIONINFO 000004b0";
  identity.fileVersion = "1.2.3.4";
  identity.productVersion = "5.6.7.8";
  identity.strings = {{"Comments", ""}, {"CompanyName", "Example"}};
  EXPECT_EQ(FormatIdentityText(identity),
            "identity       PE, VERSIONINFO 000004b0\n"
            "  (file version)     1.2.3.4\n"
            "  (product version)  5.6.7.8\n"
            "  Comments\n"
            "  CompanyName        Example\n");
  EXPECT_EQ(FormatIdentityText(std::nullopt), "identity       none\n");
  EXPECT_EQ(FormatIdentityOnlyJson("x.so", std::nullopt),
            "{\n  \"plugin\": \"x.so\",\n  \"identity\": null\n}\n");
}

}  // namespace
}  // namespace quillora::host
