/*
 * Checks the pixels a viewer would see: RenderStage takes RGBA bytes and returns packed 0xAARRGGBB
 * values, scaled up, blended over a checkerboard and topped with a text band when text is given.
 * The later tests cover the font behind that band and the limits on scale. Expected backgrounds
 * come from CheckerAt, so they follow the pattern in use.
 */
#include "host/play/stage.h"

#include <gtest/gtest.h>

#include "host/play/pixel_font.h"
#include "host/play/player.h"
#include "test_animations.h"

namespace quillora::host {
namespace {

// An opaque grey in packed form, with the value in all three colour channels: 102 gives
// 0xFF666666.
std::uint32_t Grey(std::uint8_t value) {
  return 0xFF000000u | std::uint32_t{value} << 16 | std::uint32_t{value} << 8 | value;
}

TEST(Stage, BlendsOverTheCheckerboardAndScales) {
  // 2 x 1 canvas: an opaque red pixel and a half-transparent black one.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 0, 128};
  const std::vector<std::uint32_t> pixels = RenderStage(rgba, 2, 1, 10, "");
  ASSERT_EQ(pixels.size(), 20u * 10);
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  EXPECT_EQ(pixels[9 * 20 + 9], 0xFFFF0000u);  // the scaled pixel's far corner
  // Half of 204 (the dark square at x 8..15) and of 255 (the light one from x 16).
  EXPECT_EQ(pixels[10], Grey(102));
  // Alpha 128 leaves the background 127 parts in 255: 204 gives 101.6, rounded to 102, and 255
  // gives 127.
  EXPECT_EQ(pixels[16], Grey(127));
}

TEST(Stage, TransparentPixelsShowTheCheckerboard) {
  const std::vector<std::uint8_t> rgba(20 * 20 * 4, 0);
  const std::vector<std::uint32_t> pixels = RenderStage(rgba, 20, 20, 1, "");
  // The points lie on both sides of the edges at 8, plus the last pixel of the canvas.
  for (const auto& [x, y] : {std::pair{0, 0}, {8, 0}, {0, 8}, {8, 8}, {19, 19}}) {
    EXPECT_EQ(pixels[static_cast<std::size_t>(y * 20 + x)], Grey(CheckerAt(x, y))) << x << "," << y;
  }
  EXPECT_NE(CheckerAt(0, 0), CheckerAt(8, 0));
}

TEST(Stage, TheOverlayIsABandAtTheTopLeft) {
  constexpr int kWidth = 200;
  const std::vector<std::uint8_t> rgba(kWidth * 40 * 4, 0);
  const std::string text = OverlayText(2, 14, 100, true);
  EXPECT_EQ(text, "3/14 100ms ||");
  const std::vector<std::uint32_t> pixels = RenderStage(rgba, kWidth, 40, 1, text);
  // The 6 extra pixels must match the margins RenderStage puts around the text.
  const int bandWidth = TextWidth(text, 2) + 6;
  int lit = 0;
  for (int y = 0; y < kOverlayHeight; ++y) {
    for (int x = 0; x < bandWidth; ++x) {
      const std::uint32_t pixel = pixels[static_cast<std::size_t>(y * kWidth + x)];
      EXPECT_TRUE(pixel == 0xFF202020u || pixel == 0xFFFFFFFFu) << x << "," << y;
      lit += pixel == 0xFFFFFFFFu;
    }
  }
  // A band without any text would pass the colour check above, so enough white pixels are required
  // too.
  EXPECT_GT(lit, 50);
  EXPECT_EQ(pixels[static_cast<std::size_t>(kOverlayHeight * kWidth)],
            Grey(CheckerAt(0, kOverlayHeight)));
  EXPECT_EQ(pixels[static_cast<std::size_t>(bandWidth + 1)], Grey(CheckerAt(bandWidth + 1, 0)));
}

TEST(PixelFont, DigitsDifferAndUnknownCharactersAreBlank) {
  std::vector<std::vector<std::uint32_t>> drawn;
  // The character without a glyph must stay last, since the checks below take index 10 for it and
  // 0 to 9 for the digits.
  for (const char* text : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "x"}) {
    std::vector<std::uint32_t> pixels(kGlyphWidth * kGlyphHeight, 0);
    DrawText(pixels, kGlyphWidth, kGlyphHeight, 0, 0, text, 1, 1);
    drawn.push_back(pixels);
  }
  for (std::size_t a = 0; a < 10; ++a) {
    for (std::size_t b = a + 1; b < 10; ++b) EXPECT_NE(drawn[a], drawn[b]) << a << " " << b;
  }
  EXPECT_EQ(drawn[10], std::vector<std::uint32_t>(kGlyphWidth * kGlyphHeight, 0));
  // Clipped at every edge without writing outside.
  std::vector<std::uint32_t> small(4, 0);
  DrawText(small, 2, 2, -1, -3, "888", 2, 1);
  EXPECT_EQ(TextWidth("888", 2), 22);
}

TEST(Player, ScaleAndWindowSizeAreChecked) {
  Animation animation = testing::CodedAnimation(3000, 10, {100});
  // The scale is the second member: 3000 x 5 = 15,000 pixels wide is accepted.
  EXPECT_EQ(CheckedScale(animation, {0, 5}), 5);
  EXPECT_THROW(static_cast<void>(CheckedScale(animation, {0, 6})), PlayError);  // 18,000 wide
  EXPECT_THROW(static_cast<void>(CheckedScale(animation, {0, 0})), PlayError);
  // Scale 1 would fit, so the refusal here comes from the empty frame list.
  animation.frames.clear();
  EXPECT_THROW(static_cast<void>(CheckedScale(animation, {0, 1})), PlayError);
}

}  // namespace
}  // namespace quillora::host
