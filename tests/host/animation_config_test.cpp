// The host's parser of the "config" text: the stored description, then every way a
// member can be wrong, as a table.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "host/animation_config.h"
#include "host/plugin_error.h"

namespace quillora::host {
namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string rather
// than an exception, which is why the caller asserts that the text is not empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HostAnimationConfig, ParsesTheBuiltInDescription) {
  const std::string text = ReadFile(QUILLORA_SOURCE_DIR "/assets/Brindleway_16/config.json");
  ASSERT_FALSE(text.empty());
  const AnimationConfig config = ParseAnimationConfig(text);
  EXPECT_EQ(config.MaxSize_W, 300);
  EXPECT_EQ(config.MaxSize_H, 300);
  EXPECT_EQ(config.Repeat_Offset_X, 0);
  EXPECT_EQ(config.Repeat_Offset_Y, 0);
  EXPECT_EQ(config.Layer, 0);
  ASSERT_EQ(config.Frames.size(), 14u);
  // One delay per frame, 14 in all; the size assertion above keeps the loop inside this array.
  // Their sum is the total checked at the end: 9 x 100 + 20 + 300 + 2 x 250 + 350 = 2070.
  const std::int64_t delays[] = {100, 100, 100, 100, 100, 100, 100,
                                 100, 100, 20,  300, 250, 250, 350};
  for (std::size_t i = 0; i < config.Frames.size(); ++i) {
    const FrameSpec& frame = config.Frames[i];
    EXPECT_EQ(frame.Frame, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(frame.Image, std::to_string(i + 1) + ".png");
    EXPECT_EQ(frame.X, 0);
    EXPECT_EQ(frame.Y, 0);
    EXPECT_EQ(frame.Delay, delays[i]);
  }
  EXPECT_EQ(config.TotalDuration(), 2070);
}

// One frame, members in another order and on one line: formatting is free.
constexpr char kSmall[] =
    R"({"Frames":[{"Delay":40,"Y":-2,"X":3,"Image":"a.png","Frame":1}],"Layer":5,)"
    R"("Repeat_Offset_Y":7,"Repeat_Offset_X":-6,"MaxSize_W":10,"MaxSize_H":20})";

TEST(HostAnimationConfig, MemberOrderAndFormattingAreFree) {
  const AnimationConfig config = ParseAnimationConfig(kSmall);
  // The values are positional, so they follow the declaration order of the structs: height 20
  // comes before width 10, and the frame lists number, image, x, y and delay. Reordering the
  // fields means reordering these values.
  const AnimationConfig expected{20, 10, -6, 7, 5, {{1, "a.png", 3, -2, 40}}};
  EXPECT_EQ(config, expected);
  EXPECT_EQ(config.TotalDuration(), 40);
}

// One wrong text and the complaint it must produce. The texts are std::string because most of them
// are put together at run time by Small.
struct BadCase {
  const char* name;
  std::string text;
  std::string expected;  // the whole message, or its start when it ends in "..."

  // GoogleTest finds this by argument-dependent lookup and prints the short name instead of the
  // bytes of the struct.
  friend void PrintTo(const BadCase& testCase, std::ostream* out) {
    *out << testCase.name;
  }
};

class BadConfig : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadConfig, IsRefusedSayingWhatAndWhere) {
  try {
    // The frame limit is lowered to 3 so that a list of four frames is enough to exceed it; the
    // other limits keep their defaults.
    static_cast<void>(ParseAnimationConfig(GetParam().text, {.maxFrames = 3}));
    // Reached when the text was parsed without complaint. An exception of another type is not
    // caught below, and GoogleTest reports it as a failure.
    FAIL() << "accepted";
  } catch (const PluginError& error) {
    const std::string message = error.what();
    std::string expected = GetParam().expected;
    // A trailing "..." marks an expectation that gives only the start, for messages that end in
    // the JSON library's own wording. The dots are cut off before comparing, and the message must
    // then be longer than what is left.
    if (expected.ends_with("...")) {
      expected.resize(expected.size() - 3);
      EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
      EXPECT_GT(message.size(), expected.size()) << message;
    } else {
      EXPECT_EQ(message, expected);
    }
  }
}

// kSmall with one piece of text replaced.
std::string Small(const std::string& from, const std::string& to) {
  std::string text = kSmall;
  const std::size_t at = text.find(from);
  // Without this check a misspelt piece would be hard to trace, as replace throws for a position
  // past the end. Only the first match is replaced.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// Must equal the frame inside kSmall character for character, because Small searches for it there.
const std::string kFrame = R"({"Delay":40,"Y":-2,"X":3,"Image":"a.png","Frame":1})";

// Indexes in the messages count from zero, so a wrong second frame is Frames[1]. 5.0 is refused
// like 5.5: the way the number is written decides, not its value. 9223372036854775808 is 2^63, one
// more than a signed 64-bit integer holds. TooLong is 2^20 + 1 spaces, which are not valid JSON
// either, so its message also shows that the length is checked before parsing. The case names
// become test names and must be unique, with letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfig,
    ::testing::Values(
        BadCase{"NotJson", "{\"Layer\": }",
                "config: text: not valid JSON: [json.exception.parse_error.101] parse error "
                "at line 1, column 11..."},
        BadCase{"NotAnObject", "[1]", "config: top level: must be an object, found an array"},
        BadCase{"MissingTopMember", Small(R"("Layer":5,)", ""),
                "config: top level: member \"Layer\" is missing"},
        BadCase{"UnknownTopMember", Small(R"("Layer":5,)", R"("Layer":5,"Speed":1,)"),
                "config: top level: unknown member \"Speed\""},
        BadCase{"TextForInteger", Small(R"("MaxSize_W":10)", R"("MaxSize_W":"10")"),
                "config: top level: \"MaxSize_W\" must be an integer, found a string"},
        BadCase{"FractionForInteger", Small(R"("Layer":5)", R"("Layer":5.5)"),
                "config: top level: \"Layer\" must be an integer, found a fractional number"},
        BadCase{"IntegralFractionForInteger", Small(R"("Layer":5)", R"("Layer":5.0)"),
                "config: top level: \"Layer\" must be an integer, found a fractional number"},
        BadCase{"BeyondSixtyFourBits",
                Small(R"("Layer":5)", R"("Layer":9223372036854775808)"),
                "config: top level: \"Layer\" is 9223372036854775808, beyond 64-bit range"},
        BadCase{"ZeroSize", Small(R"("MaxSize_H":20)", R"("MaxSize_H":0)"),
                "config: top level: \"MaxSize_H\" is 0, expected 1 to 65535"},
        BadCase{"FramesNotArray", Small("[" + kFrame + "]", "{}"),
                "config: top level: \"Frames\" must be an array, found an object"},
        BadCase{"NoFrames", Small(kFrame, ""), "config: top level: \"Frames\" is empty"},
        BadCase{"TooManyFrames",
                Small(kFrame, kFrame + "," + kFrame + "," + kFrame + "," + kFrame),
                "config: top level: \"Frames\" has 4 elements, more than the limit of 3"},
        BadCase{"FrameNotObject", Small(kFrame, kFrame + ",7"),
                "config: Frames[1]: must be an object, found an integer"},
        BadCase{"MissingFrameMember", Small(R"("Delay":40,)", ""),
                "config: Frames[0]: member \"Delay\" is missing"},
        BadCase{"UnknownFrameMember", Small(R"("Delay":40,)", R"("Delay":40,"Z":1,)"),
                "config: Frames[0]: unknown member \"Z\""},
        BadCase{"ImageNotText", Small(R"("a.png")", "12"),
                "config: Frames[0]: \"Image\" must be a string, found an integer"},
        BadCase{"NegativeDelay", Small(R"("Delay":40)", R"("Delay":-1)"),
                "config: Frames[0]: \"Delay\" is -1, expected 0 to 3600000"},
        BadCase{"SecondFrameWrong",
                Small(kFrame, kFrame + R"(,{"Delay":1,"Y":0,"X":null,"Image":"b","Frame":2})"),
                "config: Frames[1]: \"X\" must be an integer, found null"},
        BadCase{"TooLong", std::string((std::size_t{1} << 20) + 1, ' '),
                "config: text: 1048577 bytes, more than the limit of 1048576"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::host
