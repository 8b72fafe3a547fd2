// The committed frames of the built-in animation: their stored form and what their pixels
// promise (transparent background, drawn area, ground shadow, repeated frames).

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "png/frame_png.h"

namespace quillora::png {
namespace {

constexpr int kFrames = 14;
constexpr std::uint32_t kSize = 300;
// Bounds are inclusive: columns 47 to 245 and rows 31 to 295, an area of 199 x 265 pixels. The
// fringe row 295 lies just below the shadow's last row and is also the area's bottom row.
constexpr int kLeft = 47;
constexpr int kRight = 245;
constexpr int kTop = 31;
constexpr int kBottom = 295;
constexpr int kShadowTop = 273;
constexpr int kShadowBottom = 294;
constexpr int kFringeRow = 295;
constexpr std::size_t kShadowPixels = 631;

// Files are numbered from 1. One that cannot be opened fails the expectation but still returns,
// with no bytes, and DecodeFramePng then throws in the suite's set-up. Binary mode keeps line-end
// bytes in the image data unchanged.
std::vector<std::byte> ReadFrame(int number) {
  const std::string path = std::string(QUILLORA_SOURCE_DIR) + "/assets/Brindleway_16/frames/" +
                           std::to_string(number) + ".png";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(text.size());
  std::transform(text.begin(), text.end(), bytes.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  return bytes;
}

struct Pixel {
  std::uint8_t r, g, b, a;
};

// There is no range check: x and y must lie inside the picture. Pixel (146, 294) of a 300-wide
// frame starts at byte (294 * 300 + 146) * 4 = 353384.
Pixel At(const DecodedFrame& bitmap, int x, int y) {
  const std::uint8_t* p = &bitmap.rgba[(static_cast<std::size_t>(y) * bitmap.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// An exact match in four channels, so softened greys such as the fringe do not count.
bool IsShadow(Pixel p) { return p.r == 50 && p.g == 50 && p.b == 50 && p.a == 127; }

// Reads and decodes the frames once for the whole suite; the tests share them through const
// references. File and Image take the number in the file name, 1 to 14, and subtract 1 for the
// vector index.
class Frames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new std::vector<std::vector<std::byte>>;
    bitmaps_ = new std::vector<DecodedFrame>;
    for (int n = 1; n <= kFrames; ++n) {
      files_->push_back(ReadFrame(n));
      bitmaps_->push_back(DecodeFramePng(files_->back()));
    }
  }
  static void TearDownTestSuite() {
    delete files_;
    delete bitmaps_;
  }
  static const std::vector<std::byte>& File(int number) { return (*files_)[number - 1]; }
  static const DecodedFrame& Image(int number) { return (*bitmaps_)[number - 1]; }

 private:
  static inline std::vector<std::vector<std::byte>>* files_ = nullptr;
  static inline std::vector<DecodedFrame>* bitmaps_ = nullptr;
};

TEST_F(Frames, HaveTheStoredForm) {
  for (int n = 1; n <= kFrames; ++n) {
    EXPECT_NO_THROW(CheckFramePng(File(n), kSize, kSize)) << n << ".png";
    EXPECT_EQ(Image(n).width, kSize);
    EXPECT_EQ(Image(n).height, kSize);
    // Of the weight of real artwork, not a blank or a noise field.
    EXPECT_GE(File(n).size(), 15'000u) << n << ".png";
    EXPECT_LE(File(n).size(), 25'600u) << n << ".png";
  }
}

TEST_F(Frames, BackgroundIsCleanlyTransparent) {
  for (int n = 1; n <= kFrames; ++n) {
    const DecodedFrame& image = Image(n);
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{299, 0}, std::pair{0, 299}, std::pair{299, 299}}) {
      EXPECT_EQ(At(image, x, y).a, 0) << n << ".png corner " << x << "," << y;
    }
    // Counted and judged once per frame, so that a bad frame gives one message per rule, not one
    // per pixel.
    std::size_t dirty = 0;
    std::size_t edge = 0;
    std::size_t opaque = 0;
    for (int y = 0; y < static_cast<int>(kSize); ++y) {
      for (int x = 0; x < static_cast<int>(kSize); ++x) {
        const Pixel p = At(image, x, y);
        if (p.a == 0 && (p.r != 0 || p.g != 0 || p.b != 0)) ++dirty;
        if (p.a == 255) ++opaque;
        if (p.a > 0 && p.a < 255 && y < kShadowTop) ++edge;  // above the shadow: the figure's edge
      }
    }
    EXPECT_EQ(dirty, 0u) << n << ".png: transparent pixels that are not (0,0,0,0)";
    EXPECT_GT(opaque, 15'000u) << n << ".png: the figure is drawn opaque";
    EXPECT_GT(edge, 500u) << n << ".png: the figure has an anti-aliased edge";
    EXPECT_LT(edge, opaque / 4) << n << ".png: the edge is thin";
  }
}

TEST_F(Frames, DrawnPixelsKeepToTheirAreaAndReachIt) {
  // The start values lie outside the picture, so the first drawn pixel replaces them; if nothing
  // were drawn they would stay and fail the checks at the end. The extremes are gathered over the
  // frames together, so no single frame has to reach all four sides.
  int left = kSize;
  int right = -1;
  int top = kSize;
  int bottom = -1;
  for (int n = 1; n <= kFrames; ++n) {
    for (int y = 0; y < static_cast<int>(kSize); ++y) {
      for (int x = 0; x < static_cast<int>(kSize); ++x) {
        if (At(Image(n), x, y).a == 0) continue;
        EXPECT_TRUE(x >= kLeft && x <= kRight && y >= kTop && y <= kBottom)
            << n << ".png draws (" << x << ", " << y << ")";
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // The figure is centred across the width and stands 4 rows above the bottom edge: across
  // all frames it reaches each side of its area.
  EXPECT_EQ(left, kLeft);
  EXPECT_EQ(right, kRight);
  EXPECT_EQ(top, kTop);
  EXPECT_EQ(bottom, kBottom);
}

TEST_F(Frames, GroundShadowIsExactAndTheSameInEveryFrame) {
  std::vector<bool> firstMask;
  for (int n = 1; n <= kFrames; ++n) {
    const DecodedFrame& image = Image(n);
    // One flag per pixel, at y * 300 + x. Comparing masks pins the shadow's place, which the count
    // of 631 alone would not: a shadow moved by one column has the same count.
    std::vector<bool> mask(kSize * kSize);
    std::size_t count = 0;
    std::size_t fringe = 0;
    for (int y = 0; y < static_cast<int>(kSize); ++y) {
      for (int x = 0; x < static_cast<int>(kSize); ++x) {
        const Pixel p = At(image, x, y);
        if (IsShadow(p)) {
          ++count;
          mask[y * kSize + x] = true;
          EXPECT_TRUE(y >= kShadowTop && y <= kShadowBottom) << n << ".png shadow at row " << y;
        }
        // Fringe pixels need an alpha of 1 to 126 and equal red, green and blue.
        if (y == kFringeRow && p.a > 0) {
          ++fringe;
          EXPECT_LT(p.a, 127) << n << ".png: row 295 is a softer fringe";
          EXPECT_EQ(p.r, p.g);
          EXPECT_EQ(p.g, p.b) << n << ".png: the fringe is grey";
        }
      }
    }
    EXPECT_EQ(count, kShadowPixels) << n << ".png";
    EXPECT_GT(fringe, 20u) << n << ".png: row 295 holds the shadow's fringe";
    // The shadow lies on both sides of the feet and under them.
    EXPECT_TRUE(IsShadow(At(image, 146, kShadowBottom))) << n << ".png";
    if (n == 1) {
      firstMask = mask;
    } else {
      EXPECT_EQ(mask, firstMask) << n << ".png: the shadow differs from 1.png";
    }
  }
}

TEST_F(Frames, RepeatedFramesAreIdenticalAndTheOthersDistinct) {
  // Pairs name the later frame first (7 repeats 5), while the loops give a < b; hence the lookup
  // of {b, a}. Of the 91 pairs, 3 must match and 88 must differ.
  const std::array<std::pair<int, int>, 3> repeats = {{{7, 5}, {13, 11}, {14, 12}}};
  for (int a = 1; a <= kFrames; ++a) {
    for (int b = a + 1; b <= kFrames; ++b) {
      const bool repeat =
          std::find(repeats.begin(), repeats.end(), std::pair{b, a}) != repeats.end();
      // Repeats must be equal as files; other frames are compared by pixels, since two files can
      // differ in their compressed bytes and still show the same picture.
      if (repeat) {
        EXPECT_EQ(File(a), File(b)) << a << ".png and " << b << ".png";
      } else {
        EXPECT_NE(Image(a).rgba, Image(b).rgba) << a << ".png and " << b << ".png";
      }
    }
  }
}

}  // namespace
}  // namespace quillora::png
