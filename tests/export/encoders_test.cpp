// The encoders' own rules: delay rounding and fractions, what each format cannot hold,
// the palette, the page's escaping and the files an export leaves. Whether the files
// decode is checked by independent decoders in check_export.py.

#include "host/export/encoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "host/export/delay_rounding.h"
#include "host/export/palette_quantiser.h"
#include "test_animations.h"

namespace quillora::host {
namespace {

using testing::CodedAnimation;

// Lets a test compare the whole message in one line. The fallback text matters: tests that expect
// success look for "no error" in the result. Something thrown that is not a std::exception passes
// through.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

// Each result is the rounded running total less the one before it, with halves rounded up. For 15
// ms delays the totals 1.5, 3, 4.5 and 6 round to 2, 3, 5 and 6, giving steps of 2, 1, 2 and 1. A
// short delay may therefore become 0 while the total stays close.
TEST(DelayRounding, KeepsTheRunningTotalRight) {
  struct Case {
    std::vector<std::int64_t> delaysMs;
    std::vector<std::int64_t> centiseconds;
  };
  const Case cases[] = {
      {{100, 100, 20, 300, 250, 350}, {10, 10, 2, 30, 25, 35}},  // exact
      {{15, 15, 15, 15}, {2, 1, 2, 1}},                          // 1.5, 3, 4.5, 6
      {{4, 4, 4, 4, 4}, {0, 1, 0, 1, 0}},                        // 0.4 ... 2.0
      {{0, 0, 5}, {0, 0, 1}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::int64_t> rounded = CumulativelyRounded(c.delaysMs, 10);
    EXPECT_EQ(rounded, c.centiseconds);
  }
  // Over many frames the sum stays within half a unit of the true total.
  const std::vector<std::int64_t> many(1000, 33);
  // Rounding each 33 ms delay by itself would give 3 every time and a sum of 3000, losing 3
  // seconds; the true total is 33,000 ms, or 3300 units.
  const std::vector<std::int64_t> rounded = CumulativelyRounded(many, 10);
  std::int64_t sum = 0;
  for (const std::int64_t value : rounded) sum += value;
  EXPECT_EQ(sum, 3300);
}

// With fewer distinct colours than palette places, no colour may be merged or altered. The
// repeated first colour shares one entry, so four pixels need three.
TEST(MedianCut, FewColoursStayExact) {
  const std::vector<Rgb> pixels = {{1, 2, 3}, {200, 0, 0}, {1, 2, 3}, {0, 0, 255}};
  const QuantisedPicture picture = MedianCut(pixels, 255);
  ASSERT_EQ(picture.palette.size(), 3u);
  ASSERT_EQ(picture.indices.size(), pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i)
    EXPECT_EQ(picture.palette[picture.indices[i]], pixels[i]);
}

TEST(MedianCut, ManyColoursFitThePaletteWithSmallError) {
  std::vector<Rgb> pixels;  // 32,768 colours of a smooth cube
  for (int r = 0; r < 32; ++r) {
    for (int g = 0; g < 32; ++g) {
      for (int b = 0; b < 32; ++b) {
        pixels.push_back({static_cast<std::uint8_t>(r * 8), static_cast<std::uint8_t>(g * 8),
                          static_cast<std::uint8_t>(b * 8)});
      }
    }
  }
  const QuantisedPicture picture = MedianCut(pixels, 255);
  // With far more colours than places, the palette must be used in full.
  EXPECT_EQ(picture.palette.size(), 255u);
  double error = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Stops the test before a bad index is used to read the palette.
    ASSERT_LT(picture.indices[i], picture.palette.size());
    for (int axis = 0; axis < 3; ++axis) {
      error += std::abs(int{picture.palette[picture.indices[i]][axis]} - int{pixels[i][axis]});
    }
  }
  // 255 boxes of a 256-wide cube are about 40 a side: a mean error near a quarter of that.
  EXPECT_LT(error / (3.0 * pixels.size()), 12.0);
}

// Empty input is valid and must not yield a filler colour.
TEST(MedianCut, NoPixelsGiveAnEmptyPalette) {
  const QuantisedPicture picture = MedianCut({}, 255);
  EXPECT_TRUE(picture.palette.empty());
  EXPECT_TRUE(picture.indices.empty());
}

// The delays of an APNG's fcTL chunks, as (numerator, denominator).
std::vector<std::pair<int, int>> ApngDelays(const std::vector<std::uint8_t>& png) {
  // Walks the chunks of a PNG: 8 bytes of signature, then for each chunk a 4-byte big-endian
  // length, a 4-byte type, the data and a 4-byte checksum. Delays come back in file order.
  std::vector<std::pair<int, int>> delays;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                    png.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "fcTL") {
      const std::uint8_t* data = &png[at + 8];
      // In fcTL data, 20 bytes of sequence number, size and position come before the two 16-bit
      // delay fields.
      delays.emplace_back(data[20] << 8 | data[21], data[22] << 8 | data[23]);
    }
    // The length covers the data alone; the other 12 bytes are the length field, the type and the
    // checksum.
    at += 12 + length;
  }
  return delays;
}

// Each delay starts as milliseconds over 1000 and is reduced: 250/1000 becomes 1/4, and a zero
// delay 0/1. Reduction is what lets 3,600,000 ms fit in 16 bits, as 3600/1.
TEST(Apng, DelaysAreReducedFractionsOfASecond) {
  const Animation animation = CodedAnimation(4, 3, {250, 333, 0, 1000, 60'000, 3'600'000});
  const std::vector<std::pair<int, int>> expected = {{1, 4}, {333, 1000}, {0, 1},
                                                     {1, 1}, {60, 1},     {3600, 1}};
  EXPECT_EQ(ApngDelays(EncodeApng(animation, 0, {})), expected);
}

// 65537 shares no factor with 1000, so the fraction cannot be reduced and its numerator is over
// 65535. Much longer delays still pass when they reduce, as the hour in the test above does.
TEST(Apng, ADelayNoSixteenBitFractionHoldsIsAnError) {
  const Animation animation = CodedAnimation(4, 3, {100, 65'537});
  EXPECT_EQ(MessageOf([&] { static_cast<void>(EncodeApng(animation, 0, {})); }),
            "APNG: frame 2's delay of 65537 ms is no fraction of 16-bit parts (65537/1000 s)");
}

// GIF stores delays as 16-bit counts of 10 ms. 655,360 ms is 65,536 of them, one too many, while
// 655,350 ms is exactly 65,535 and must still encode.
TEST(Gif, ADelayPastWhatGifHoldsIsAnError) {
  const Animation animation = CodedAnimation(4, 3, {100, 655'360});
  EXPECT_EQ(MessageOf([&] { static_cast<void>(EncodeGif(animation, 0, {})); }),
            "GIF: frame 2 is shown for 655360 ms, longer than a GIF frame can be (655,350 ms)");
  EXPECT_NE(MessageOf([&] {
              static_cast<void>(EncodeGif(CodedAnimation(4, 3, {655'350}), 0, {}));
            }).find("no error"),
            std::string::npos);
}

// Two frames of 9000 pixels side by side already pass the limit of 16384, though either would fit
// alone. The message gives the size of the whole sheet, including the space around the frames.
TEST(Sheet, ASheetPastTheSideLimitIsAnError) {
  const Animation animation = CodedAnimation(9000, 1, {100, 100});
  EXPECT_EQ(MessageOf([&] { static_cast<void>(EncodeSheet(animation, {})); }),
            "sheet: 2 frames of 9000 x 1 make a sheet of 18024 x 37 pixels, past 16384 a side");
}

// Covers two separate routes into the page, the animation's name and a frame's image text. Each is
// checked both ways: the raw form must be absent and the escaped form present, so dropping the
// text altogether would fail too. The search string includes the alert call, so a script element
// of the page's own does not match.
TEST(Html, TextsFromThePluginAreEscaped) {
  Animation animation = CodedAnimation(2, 2, {100});
  animation.name = "<script>alert(\"x\")</script>&";
  animation.frames[0].image = "<img src=x onerror=alert(1)>";
  const std::vector<std::uint8_t> bytes = EncodeHtml(animation, 0, {});
  const std::string page(bytes.begin(), bytes.end());
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

// Numbers are zero-padded to at least two digits, and to more when the frame count needs them.
// Without padding, frame_10 would sort before frame_2.
TEST(FrameFolder, NamesSortInShowingOrder) {
  EXPECT_EQ(FrameFileNames(3),
            (std::vector<std::filesystem::path>{"frame_01.png", "frame_02.png", "frame_03.png"}));
  const auto hundred = FrameFileNames(100);
  EXPECT_EQ(hundred.front(), "frame_001.png");
  EXPECT_EQ(hundred.back(), "frame_100.png");
}

// A frame folder is written whole beside its target and renamed into place: a failure at
// frame 8 leaves nothing, and a second export replaces the first whole (before, 300
// frames and then 12 left 312 files: the 12 new ones among 288 old ones).
class FrameFolderOutput : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests do not share one, and it is cleared first
  // in case an interrupted run left files behind.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              (std::string("quillora_frame_folder_test_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Lists one level only, folders included, so a temporary folder left beside the target would
  // show up. Sorted because directory iteration has no set order.
  [[nodiscard]] std::vector<std::filesystem::path> Files(const std::filesystem::path& path) const {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path folder_;
};

TEST_F(FrameFolderOutput, AFailureAtFrame8LeavesNothingBehind) {
  const Animation animation = CodedAnimation(4, 4, std::vector<std::int64_t>(14, 100));
  // Both passes use the same path. The second sets up its earlier export with kRefuse, which works
  // only if the failed first pass left no folder behind.
  for (const bool over : {false, true}) {
    SCOPED_TRACE(over ? "over an earlier export, with --force" : "into a new folder");
    const std::filesystem::path out = folder_ / "frames";
    if (over)
      WriteFrameFolder(CodedAnimation(4, 4, {100, 100}), out, output::Existing::kRefuse, {});
    const std::string message = MessageOf([&] {
      WriteFrameFolder(animation, out, output::ExistingFor(over),
                       [](std::size_t done, std::size_t) {
                         // Throws from the progress callback when it reports 7, partway through
                         // the 14 frames. The error must come out of WriteFrameFolder with its
                         // message unchanged.
                         if (done == 7) throw ExportError("frame 8: the encoder failed");
                       });
    });
    EXPECT_EQ(message, "frame 8: the encoder failed");
    EXPECT_EQ(Files(folder_), (over ? std::vector<std::filesystem::path>{"frames"}
                                    : std::vector<std::filesystem::path>{}));
    if (over) {
      EXPECT_EQ(Files(out), FrameFileNames(2));  // the earlier export, as it was
    }
  }
}

// The two exports do not even share file names: 300 frames are numbered frame_001 and up, 12 are
// numbered frame_01 and up. Writing the second into the old folder would overwrite nothing, so the
// folder itself has to be replaced.
TEST_F(FrameFolderOutput, ASecondExportReplacesTheFirstWhole) {
  const std::filesystem::path out = folder_ / "frames";
  WriteFrameFolder(CodedAnimation(2, 2, std::vector<std::int64_t>(300, 10)), out,
                   output::Existing::kRefuse, {});
  EXPECT_EQ(Files(out).size(), 300u);
  EXPECT_NE(MessageOf([&] {
              WriteFrameFolder(CodedAnimation(2, 2, std::vector<std::int64_t>(12, 10)), out,
                               output::Existing::kRefuse, {});
            }).find("already exists (--force replaces it)"),
            std::string::npos);
  // A refused export must leave the existing folder as it was.
  EXPECT_EQ(Files(out).size(), 300u);
  WriteFrameFolder(CodedAnimation(2, 2, std::vector<std::int64_t>(12, 10)), out,
                   output::Existing::kReplace, {});
  EXPECT_EQ(Files(out), FrameFileNames(12));
  EXPECT_EQ(Files(folder_), std::vector<std::filesystem::path>{"frames"});
}

}  // namespace
}  // namespace quillora::host
