/*
 * Checks the JSON description of an animation on its way in and out. ParseAnimationConfig turns
 * text into an AnimationConfig, CheckAnimationConfig holds that against the keys of the frame
 * images, and WriteAnimationConfigText gives the stored text. The throwing calls report one
 * problem as an ImageSetError, while ReadAnimationConfig and FindAnimationConfigProblems collect
 * them in a list. The good cases start from the description in the assets folder, the refused ones
 * from short texts put together with two macros.
 */
#include "imageset/animation_config.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "imageset/image_set_error.h"

namespace quillora::imageset {
namespace {

// Opened in binary mode so that the line ends arrive as they are stored. A file that cannot be
// opened gives an empty text here, and the trouble shows when that is parsed.
std::string ReadAssetConfig() {
  std::ifstream stream(QUILLORA_SOURCE_DIR "/assets/Brindleway_16/config.json", std::ios::binary);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

// The keys come in number order, "2.png" before "10.png", which is not the ordinal order used for
// stored bitmaps.
std::vector<std::string> FrameKeys(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t n = 1; n <= count; ++n) keys.push_back(std::to_string(n) + ".png");
  return keys;
}

TEST(AnimationConfig, ParsesTheBuiltInDescription) {
  const AnimationConfig config = ParseAnimationConfig(ReadAssetConfig());
  EXPECT_EQ(config.MaxSize_H, 300);
  EXPECT_EQ(config.MaxSize_W, 300);
  EXPECT_EQ(config.Repeat_Offset_X, 0);
  EXPECT_EQ(config.Repeat_Offset_Y, 0);
  EXPECT_EQ(config.Layer, 0);
  // An ASSERT, because the frames at index 9 and 13 are read below and must exist.
  ASSERT_EQ(config.Frames.size(), 14u);
  std::int64_t total = 0;
  for (const FrameSpec& frame : config.Frames) total += frame.Delay;
  EXPECT_EQ(total, 2070);
  EXPECT_EQ(config.Frames[9].Delay, 20);
  EXPECT_EQ(config.Frames[13].Delay, 350);
  EXPECT_EQ(config.Frames[13].Image, "14.png");
  EXPECT_NO_THROW(CheckAnimationConfig(config, FrameKeys(14)));
}

TEST(AnimationConfig, StoredTextForm) {
  const std::string text = WriteAnimationConfigText(ParseAnimationConfig(ReadAssetConfig()));
  EXPECT_EQ(text.size(), 1665u);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  EXPECT_EQ(text.back(), '}');

  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits at the pair \r\n, and the step of 2 skips both characters. A lone \r or \n does not
  // split, so it stays inside a line and is caught by the check below.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // The text does not end with a line break, so what follows the last one, the closing brace, is
  // added by hand.
  lines.push_back(text.substr(start));
  // 1 opening brace, 5 plain members, the Frames line, 14 frames of 7 lines and 2 closing lines: 1
  // + 5 + 1 + 98 + 2 = 107.
  ASSERT_EQ(lines.size(), 107u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare line end in: " << line;
  }
  EXPECT_EQ(lines[0], "{");
  EXPECT_EQ(lines[1], "  \"MaxSize_H\": 300,");
  EXPECT_EQ(lines[6], "  \"Frames\": [");
  EXPECT_EQ(lines[7], "    {");
  EXPECT_EQ(lines[8], "      \"Frame\": 1,");
  EXPECT_EQ(lines[9], "      \"Image\": \"1.png\",");
  EXPECT_EQ(lines[12], "      \"Delay\": 100");
  EXPECT_EQ(lines[13], "    },");
  // Frame n starts at index 7 + 7 * (n - 1). The first one ends at 13 with a comma, the fourteenth
  // at 104 without, as nothing follows it in the array.
  EXPECT_EQ(lines[104], "    }");
  EXPECT_EQ(lines[105], "  ]");
  EXPECT_EQ(lines[106], "}");

  // Any JSON reader sees the same document, members in the stored order.
  const auto document = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  // The ordered form of the JSON type is needed here, since the plain one hands its keys back
  // sorted and would hide a wrong member order.
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"MaxSize_H", "MaxSize_W", "Repeat_Offset_X",
                                            "Repeat_Offset_Y", "Layer", "Frames"}));
  EXPECT_EQ(ParseAnimationConfig(text), ParseAnimationConfig(ReadAssetConfig()));
}

// A text to be refused and a part of the message it must give. The texts of one case may break
// more than one rule; the message names the problem reported first.
struct BrokenConfig {
  const char* name;
  const char* text;
  const char* message;
};

class AnimationConfigRefuses : public testing::TestWithParam<BrokenConfig> {};

TEST_P(AnimationConfigRefuses, WithAMessageNamingTheMember) {
  const BrokenConfig& broken = GetParam();
  try {
    const AnimationConfig config = ParseAnimationConfig(broken.text);
    // The keys are made from the number of frames read, so a correctly numbered description would
    // fit them. A case may be refused by the parse or by this check, and both have to give the
    // same kind of error.
    CheckAnimationConfig(config, FrameKeys(config.Frames.size()));
    FAIL() << "accepted: " << broken.text;
  } catch (const ImageSetError& error) {
    EXPECT_EQ(error.Status(), VELMARA_STATUS_DESCRIPTION_INVALID);
    EXPECT_NE(std::string(error.what()).find(broken.message), std::string::npos) << error.what();
  }
}

// The number is turned into text by #n and the image is joined in as a neighbouring literal, so a
// case can let the two disagree, as in FRAME(1, "01.png").
#define FRAME(n, image) "{\"Frame\":" #n ",\"Image\":\"" image "\",\"X\":0,\"Y\":0,\"Delay\":100}"
// Ends with a comma, so another member has to follow it.
#define TOP \
  "\"MaxSize_H\":300,\"MaxSize_W\":300,\"Repeat_Offset_X\":0,\"Repeat_Offset_Y\":0,\"Layer\":0,"

// 3E333 is well-formed JSON but lies above the largest double, about 1.8E308. The delay
// 99999999999 does not fit in 32 bits, yet the message must show it in full, so it may not be
// narrowed before the range check.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationConfigRefuses,
    testing::Values(
        BrokenConfig{"NotJson", "{", "not valid JSON"},
        BrokenConfig{"NumberOutOfDoubleRange", "3E333", "not valid JSON: "},
        BrokenConfig{"NotAnObject", "[1]", "the document is array, expected an object"},
        BrokenConfig{"UnknownMember", "{" TOP "\"X\":1}", "unknown member \"X\""},
        BrokenConfig{"FramesNotArray", "{" TOP "\"Frames\":{}}", "member \"Frames\" is object"},
        BrokenConfig{"NoFrames", "{" TOP "\"Frames\":[]}", "Frames is empty"},
        BrokenConfig{"FloatSize", "{\"MaxSize_H\":300.5}",
                     "member \"MaxSize_H\" is number, expected an integer"},
        BrokenConfig{
            "HugeDelay",
            "{" TOP
            "\"Frames\":[{\"Frame\":1,\"Image\":\"1.png\",\"X\":0,\"Y\":0,\"Delay\":99999999999}]}",
            "frame 1 of Frames: member \"Delay\" is 99999999999, expected 0 to 3600000"},
        BrokenConfig{"NegativeDelay",
                     "{" TOP
                     "\"Frames\":[{\"Frame\":1,\"Image\":\"1.png\",\"X\":0,\"Y\":0,\"Delay\":-1}]}",
                     "frame 1 of Frames: member \"Delay\" is -1, expected 0 to 3600000"},
        BrokenConfig{"FrameNotObject", "{" TOP "\"Frames\":[1]}",
                     "frame 1 of Frames: is number, expected an object"},
        BrokenConfig{"FrameMissingImage",
                     "{" TOP "\"Frames\":[{\"Frame\":1,\"X\":0,\"Y\":0,\"Delay\":1}]}",
                     "frame 1 of Frames: member \"Image\" is missing"},
        BrokenConfig{"NumberingStartsAtTwo", "{" TOP "\"Frames\":[" FRAME(2, "2.png") "]}",
                     "frame 1 of Frames: Frame 2, expected 1"},
        BrokenConfig{"Gap", "{" TOP "\"Frames\":[" FRAME(1, "1.png") "," FRAME(3, "3.png") "]}",
                     "frame 2 of Frames: Frame 3, expected 2"},
        BrokenConfig{"LeadingZero", "{" TOP "\"Frames\":[" FRAME(1, "01.png") "]}",
                     "Image \"01.png\", expected \"1.png\""},
        BrokenConfig{"CapitalExtension", "{" TOP "\"Frames\":[" FRAME(1, "1.PNG") "]}",
                     "Image \"1.PNG\", expected \"1.png\""},
        BrokenConfig{"ZeroSize",
                     "{\"MaxSize_H\":0,\"MaxSize_W\":300,\"Repeat_Offset_X\":0,\"Repeat_Offset_Y\":"
                     "0,\"Layer\":0,\"Frames\":[" FRAME(1, "1.png") "]}",
                     "member \"MaxSize_H\" is 0, expected 1 to 65535"},
        BrokenConfig{"CanvasTooLarge",
                     "{\"MaxSize_H\":65536,\"MaxSize_W\":300,\"Repeat_Offset_X\":0,\"Repeat_Offset_"
                     "Y\":0,\"Layer\":0,\"Frames\":[" FRAME(1, "1.png") "]}",
                     "member \"MaxSize_H\" is 65536, expected 1 to 65535"}),
    [](const testing::TestParamInfo<BrokenConfig>& info) { return std::string(info.param.name); });

TEST(AnimationConfig, EveryFrameImageMustBeNamed) {
  const AnimationConfig config =
      ParseAnimationConfig("{" TOP "\"Frames\":[" FRAME(1, "1.png") "]}");
  // Both directions are checked: here "2.png" is an image that no frame names, and below the list
  // is empty, so the frame names an image that is not there.
  const std::vector<std::string> keys = {"1.png", "2.png"};
  EXPECT_THROW(CheckAnimationConfig(config, keys), ImageSetError);
  const std::vector<std::string> none = {};
  EXPECT_THROW(CheckAnimationConfig(config, none), ImageSetError);
}

// A wrong type does not hide what follows it: every problem of the text is found in one
// reading, in document order, frames counted from 1.
TEST(AnimationConfig, ReadingReportsEveryProblemAtOnce) {
  // Three problems of two kinds, a wrong type in Layer and in the third Delay and a value out of
  // range in the second, with a good frame between them.
  const std::string text = "{\"MaxSize_H\":300,\"MaxSize_W\":300,\"Repeat_Offset_X\":0,\"Repeat_Offset_Y\":0,"
                           "\"Layer\":\"top\",\"Frames\":["
                           FRAME(1, "1.png") ","
                           "{\"Frame\":2,\"Image\":\"2.png\",\"X\":0,\"Y\":0,\"Delay\":-5},"
                           "{\"Frame\":3,\"Image\":\"3.png\",\"X\":0,\"Y\":0,\"Delay\":\"fast\"}]}";
  std::vector<std::string> problems;
  EXPECT_FALSE(ReadAnimationConfig(text, problems).has_value());
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "member \"Layer\" is string, expected an integer",
                          "frame 2 of Frames: member \"Delay\" is -5, expected 0 to 3600000",
                          "frame 3 of Frames: member \"Delay\" is string, expected an integer",
                      }));
  // The first one is what a decode reports.
  try {
    (void)ParseAnimationConfig(text);
    ADD_FAILURE() << "parsed";
  } catch (const ImageSetError& error) {
    EXPECT_STREQ(error.what(), problems.front().c_str());
  }

  // The gap from 1 to 3 does not stop the parse, because numbering belongs to the second stage,
  // which looks at the finished description.
  const AnimationConfig config =
      ParseAnimationConfig("{" TOP "\"Frames\":[" FRAME(1, "1.png") "," FRAME(3, "3.png") "]}");
  // "3.png" is listed, and no complaint about it is expected: the image name is held against the
  // frame's own number, 3, and not against its position, 2. That leaves the gap and the unused
  // "9.png".
  const std::vector<std::string> keys = {"1.png", "3.png", "9.png"};
  std::vector<std::string> ruleProblems;
  FindAnimationConfigProblems(config, keys, ruleProblems);
  EXPECT_EQ(ruleProblems,
            (std::vector<std::string>{
                "frame 2 of Frames: Frame 3, expected 2 (frames count from 1 without gaps)",
                "frame image \"9.png\" is named by no frame",
            }));
}

}  // namespace
}  // namespace quillora::imageset
