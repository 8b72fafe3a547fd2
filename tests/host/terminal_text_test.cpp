// Text from a file made safe for a terminal: each control character escaped, valid
// UTF-8 and everything printable kept as it is.

#include "host/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillora::host {
namespace {

// The texts are std::string and not plain pointers, because NewlineTabNul holds a NUL in the
// middle and passes its length, 7, explicitly.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string shown;
};

class TerminalText : public testing::TestWithParam<EscapeCase> {};

TEST_P(TerminalText, EscapesControlsAndKeepsTheRest) {
  EXPECT_EQ(TerminalSafe(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalText,
    testing::Values(
        EscapeCase{"Plain", "Brindleway_16 1.0.4.0 C:\\x\\y.dll",
                   "Brindleway_16 1.0.4.0 C:\\x\\y.dll"},
        EscapeCase{"Utf8Kept", "Grüße \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x9E",
                   "Grüße \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x9E"},
        EscapeCase{"SgrColour", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        EscapeCase{"OscTitleEndedByBel", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        EscapeCase{"OscEndedByStringTerminator", "\x1b]8;;x\x1b\\", "\\x1b]8;;x\\x1b\\"},
        EscapeCase{"CarriageReturn", "ok\rbad", "ok\\x0dbad"},
        EscapeCase{"Backspace", "abc\b\b\bxyz", "abc\\x08\\x08\\x08xyz"},
        EscapeCase{"NewlineTabNul", std::string("a\nb\tc\0d", 7), "a\\x0ab\\x09c\\x00d"},
        EscapeCase{"Delete", "a\x7f", "a\\x7f"},
        EscapeCase{"C1ControlSequenceIntroducer",
                   "\xC2\x9B"
                   "31m",
                   "\\u009b31m"},
        EscapeCase{"LoneC1Byte",
                   "\x9B"
                   "31m",
                   "\\x9b31m"},
        EscapeCase{"BidirectionalOverride",
                   "abc\xE2\x80\xAE"
                   "fed",
                   "abc\\u202efed"},
        EscapeCase{"BidirectionalIsolate", "\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
        EscapeCase{"OverlongSlash", "\xC0\xAF", "\\xc0\\xaf"},
        EscapeCase{"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        EscapeCase{"PastUnicode", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        EscapeCase{"CutShortAtTheEnd", "ab\xE6\x97", "ab\\xe6\\x97"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// The line form keeps \n so that a message may span lines, but a carriage return or an escape
// sequence inside a line is still escaped.
TEST(TerminalTextLines, KeepsLineBreaksOnly) {
  EXPECT_EQ(TerminalSafeLines("2 problems:\n  a\x1b[2J\n  b\r"),
            "2 problems:\n  a\\x1b[2J\n  b\\x0d");
}

}  // namespace
}  // namespace quillora::host
