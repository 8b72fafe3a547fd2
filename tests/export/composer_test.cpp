/*
 * Checks how one animation frame is composed onto the canvas, and how an export format is chosen
 * from a path or a name. Composition is tested with frames whose red and green values are expected
 * to equal the pixel's own column and row, so a shifted or swapped copy shows up as a wrong value.
 * Further tests cover when the stored PNG may stand in for the pixels and what happens when the
 * pixel buffer has the wrong size.
 */
#include "host/export/composer.h"

#include <gtest/gtest.h>

#include "host/export/export_format.h"
#include "host/plugin_error.h"
#include "test_animations.h"

namespace quillora::host {
namespace {

using testing::CodedFrame;

// x and y are signed 64-bit canvas positions of the bitmap's top left corner, so a bitmap can
// start left of or above the canvas, or far beyond 32-bit range.
struct PlacementCase {
  const char* name;
  std::int64_t x;
  std::int64_t y;
  std::uint32_t width;
  std::uint32_t height;
};

// A 6 x 4 canvas; the bitmap's pixels must land at (x + column, y + row) where that is on
// the canvas, and every other canvas pixel must stay transparent.
class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, CopiesTheVisiblePartAndClearsTheRest) {
  const PlacementCase& c = GetParam();
  Animation animation;
  animation.canvasWidth = 6;
  animation.canvasHeight = 4;
  animation.frames.push_back(CodedFrame(1, c.width, c.height, 7, c.x, c.y));
  const ComposedFrame composed = ComposeFrame(animation, 0);
  // An ASSERT, since the loops below index straight into the buffer: 6 x 4 pixels of 4 bytes, 96
  // in all.
  ASSERT_EQ(composed.rgba.size(), 6u * 4 * 4);
  EXPECT_TRUE(composed.storedPng.empty());
  for (std::int64_t y = 0; y < 4; ++y) {
    for (std::int64_t x = 0; x < 6; ++x) {
      const std::uint8_t* pixel = &composed.rgba[static_cast<std::size_t>((y * 6 + x) * 4)];
      // Maps the canvas pixel back into the bitmap. With the bitmap at -2,-1, canvas pixel 0,0
      // must show column 2, row 1, and of its 4 x 3 pixels only a 2 x 2 corner is visible.
      const std::int64_t column = x - c.x;
      const std::int64_t row = y - c.y;
      if (column >= 0 && row >= 0 && column < c.width && row < c.height) {
        EXPECT_EQ(pixel[0], column) << c.name << " at " << x << "," << y;
        EXPECT_EQ(pixel[1], row) << c.name << " at " << x << "," << y;
        EXPECT_EQ(pixel[3], 255) << c.name << " at " << x << "," << y;
      } else {
        // Only alpha is checked here; the colour under a transparent pixel is left open.
        EXPECT_EQ(pixel[3], 0) << c.name << " at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Composer, Placement,
    ::testing::Values(PlacementCase{"inside", 1, 1, 3, 2},
                      PlacementCase{"left and above the canvas", -2, -1, 4, 3},
                      PlacementCase{"past the right and bottom edges", 4, 3, 5, 5},
                      PlacementCase{"larger than the canvas", -1, -1, 9, 7},
                      PlacementCase{"wholly outside", 6, 0, 2, 2},
                      PlacementCase{"far outside", -1'000'000'000'000, 5, 2, 2}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "wholly outside"
      // becomes "wholly_outside". The results must stay distinct, as duplicate names are refused.
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(Composer, AFrameThatFillsTheCanvasKeepsItsStoredFile) {
  Animation animation;
  animation.canvasWidth = 3;
  animation.canvasHeight = 2;
  animation.frames.push_back(CodedFrame(1, 3, 2, 9));
  animation.frames[0].png = {1, 2, 3};
  const ComposedFrame composed = ComposeFrame(animation, 0);
  EXPECT_EQ(composed.rgba, animation.frames[0].rgba);
  ASSERT_EQ(composed.storedPng.size(), 3u);
  // Equal addresses, not just equal bytes: storedPng refers to the frame's own file without
  // copying it, so the animation must outlive the composed frame.
  EXPECT_EQ(composed.storedPng.data(), animation.frames[0].png.data());

  animation.frames[0].x = 1;  // moved: its stored file is no longer the picture
  EXPECT_TRUE(ComposeFrame(animation, 0).storedPng.empty());
}

TEST(Composer, PixelsThatDoNotMatchTheSizeAreAnError) {
  Animation animation;
  animation.canvasWidth = 3;
  animation.canvasHeight = 2;
  animation.frames.push_back(CodedFrame(4, 3, 2, 9));
  // 3 x 2 pixels need 24 bytes; dropping one leaves the 23 that the message reports.
  animation.frames[0].rgba.pop_back();
  try {
    static_cast<void>(ComposeFrame(animation, 0));
    FAIL() << "no error";
  } catch (const PluginError& error) {
    EXPECT_STREQ(error.what(), "frame 4 (\"4.png\"): 23 bytes of pixels for 3 x 2");
  }
}

TEST(ExportFormat, FromTheOutputPath) {
  const std::pair<const char*, std::optional<ExportFormat>> cases[] = {
      {"a.gif", ExportFormat::kGif},       {"A.GIF", ExportFormat::kGif},
      {"a.webp", ExportFormat::kWebp},     {"a.apng", ExportFormat::kApng},
      {"a.png", ExportFormat::kApng},      {"a.html", ExportFormat::kHtml},
      {"a.htm", ExportFormat::kHtml},      {"frames", ExportFormat::kPng},
      {"out/frames/", ExportFormat::kPng}, {"a.bmp", std::nullopt},
      {"a.gif.txt", std::nullopt},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(FormatFromPath(path), format) << path;
  // Each name must survive the trip to a format and back. Unlike extensions, names are matched by
  // exact case.
  for (const char* name : {"png", "gif", "webp", "apng", "sheet", "html"}) {
    ASSERT_TRUE(FormatFromName(name).has_value()) << name;
    EXPECT_EQ(FormatName(*FormatFromName(name)), name);
  }
  EXPECT_FALSE(FormatFromName("PNG").has_value());
}

}  // namespace
}  // namespace quillora::host
