/*
 * Checks and repairs animation names by decoding the UTF-8 text into code points first, so rules
 * and messages count characters rather than bytes. NameProblem walks the decoded characters and
 * stops at the first one refused, putting it into words through DescribeCharacter and quoting what
 * FoldAnimationName would make of the whole name. Folding decodes the name again and never fails:
 * what it cannot keep or spell in ASCII becomes an underscore. Nothing is shared between calls
 * except constant tables.
 */
#include "assets_folder/animation_name.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace quillora::assets {
namespace {

// Plain letters of U+00C0..U+017F (Latin-1 Supplement letters and Latin Extended-A);
// an empty entry has no ASCII form (× and ÷).
constexpr std::array<const char*, 192> kLatinFolds = {
    "A", "A", "A",  "A",  "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",   // C0
    "D", "N", "O",  "O",  "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "ss",  // D0
    "a", "a", "a",  "a",  "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // E0
    "d", "n", "o",  "o",  "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",   // F0
    "A", "a", "A",  "a",  "A", "a", "C",  "c", "C", "c", "C", "c", "C", "c", "D",  "d",   // 100
    "D", "d", "E",  "e",  "E", "e", "E",  "e", "E", "e", "E", "e", "G", "g", "G",  "g",   // 110
    "G", "g", "G",  "g",  "H", "h", "H",  "h", "I", "i", "I", "i", "I", "i", "I",  "i",   // 120
    "I", "i", "IJ", "ij", "J", "j", "K",  "k", "k", "L", "l", "L", "l", "L", "l",  "L",   // 130
    "l", "L", "l",  "N",  "n", "N", "n",  "N", "n", "n", "N", "n", "O", "o", "O",  "o",   // 140
    "O", "o", "OE", "oe", "R", "r", "R",  "r", "R", "r", "S", "s", "S", "s", "S",  "s",   // 150
    "S", "s", "T",  "t",  "T", "t", "T",  "t", "U", "u", "U", "u", "U", "u", "U",  "u",   // 160
    "U", "u", "U",  "u",  "W", "w", "Y",  "y", "Y", "Z", "z", "Z", "z", "Z", "z",  "s",   // 170
};

// Lies above U+10FFFF, the highest value Characters accepts, so it cannot collide with a decoded
// character. Allowed refuses it, and folding turns it into '_'.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

bool Allowed(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// The text as characters; a byte that does not start a well-formed UTF-8 sequence is
// kNotUtf8 on its own.
std::vector<char32_t> Characters(std::string_view text) {
  std::vector<char32_t> characters;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    char32_t value = length == 1   ? lead
                     : length == 2 ? (lead & 0x1F)
                     : length == 3 ? (lead & 0x0F)
                                   : (lead & 0x07);
    // The length test must come before the loop, which reads text[at + i] without a check of its
    // own.
    bool good = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; good && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      good = (next & 0xC0) == 0x80;
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
      // 0xE9, é.
      value = (value << 6) | (next & 0x3F);
    }
    // Smallest value that needs each length, indexed by length. C0 AF decodes to 0x2F, below 0x80,
    // so this overlong form of '/' is refused; surrogates are refused too.
    constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
    good = good && value >= kSmallest[length] && value <= 0x10FFFF &&
           !(value >= 0xD800 && value <= 0xDFFF);
    characters.push_back(good ? value : kNotUtf8);
    // A bad sequence costs one byte only, so decoding resumes at the next: C3 followed by 'a'
    // gives kNotUtf8 and then 'a'.
    at += good ? length : 1;
  }
  return characters;
}

// Does not validate its argument; NameProblem returns on kNotUtf8 before it could get here.
std::string Utf8(char32_t c) {
  std::string text;
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

}  // namespace

std::string DescribeCharacter(char32_t character) {
  switch (character) {
    case ' ':
      return "a space";
    case '\t':
      return "a tab";
    case '\n':
      return "a line end";
    case '\r':
      return "a carriage return";
    case 0xA0:
      return "a no-break space (U+00A0)";
    default:
      break;
  }
  // Large enough for any 32-bit value: "U+", at most eight hex digits and the terminator take 11
  // bytes.
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  // Control characters, U+0080 to U+009F included, are named by code only, so they never reach the
  // message raw.
  const bool control = character < 0x20 || (character >= 0x7F && character < 0xA0);
  return std::string(code) + (control ? " (a control character)" : " " + Utf8(character));
}

std::optional<std::string> NameProblem(std::string_view name) {
  if (name.empty()) return "empty, expected the animation's name";
  const std::vector<char32_t> characters = Characters(name);
  for (std::size_t index = 0; index < characters.size(); ++index) {
    const char32_t c = characters[index];
    const std::string where = " at character " + std::to_string(index + 1);
    if (c == kNotUtf8) return "a byte that is not UTF-8" + where + " (the name is not UTF-8 text)";
    if (!Allowed(c)) {
      return DescribeCharacter(c) + where +
             " is not allowed (letters a-z and A-Z, digits, '_', '-' and '.' only" +
             (index + 1 == characters.size() && c == '\n' ? ", no line end" : "") +
             "; folded, the name is \"" + FoldAnimationName(name) + "\")";
    }
  }
  // Past the loop every character is ASCII, so this count equals the byte count and front() below
  // is the whole first character.
  if (characters.size() > kMaxNameLength) {
    return "longer than the " + std::to_string(kMaxNameLength) + " characters allowed";
  }
  if (name.front() == '.') return "must not start with '.'";
  return std::nullopt;
}

std::string FoldAnimationName(std::string_view name) {
  std::string result;
  for (const char32_t c : Characters(name)) {
    if (Allowed(c)) {
      result += static_cast<char>(c);
    } else if (c >= 0xC0 && c <= 0x17F && *kLatinFolds[c - 0xC0] != '\0') {
      // One character may add two: ß is U+00DF, entry 31, "ss".
      result += kLatinFolds[c - 0xC0];
    } else {
      result += '_';
    }
  }
  // The text is pure ASCII here, so the cut cannot split a UTF-8 sequence, though it can halve a
  // pair: 63 letters and ß keep one 's'.
  if (result.size() > kMaxNameLength) result.resize(kMaxNameLength);
  if (!result.empty() && result.front() == '.') result.front() = '_';
  // Only an empty input gets here empty, since each decoded character adds at least one letter or
  // '_'.
  return result.empty() ? "Animation" : result;
}

}  // namespace quillora::assets
