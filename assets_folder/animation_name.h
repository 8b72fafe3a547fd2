#pragma once
// The animation's name: the plug-in's file stem, its assembly name and its InternalName,
// so it is kept to characters that are safe in a file name on every system: ASCII letters,
// digits, '_', '-' and '.', not starting with '.', at most 64 characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::assets {

inline constexpr std::size_t kMaxNameLength = 64;

// The first thing that breaks the rule, said in words ("a space at character 5 is not
// allowed (...)"); nullopt for a good name. Characters are counted from 1 and named
// ("a space", "a line end", "U+00FC ü"); text that is not UTF-8 is said to be so.
[[nodiscard]] std::optional<std::string> NameProblem(std::string_view name);

// The name folded to the rule, character by character: an accented Latin letter becomes
// its plain letters (ü -> u, ß -> ss), any other character that is not allowed (a space,
// a symbol, a letter of another script) becomes one '_', a leading '.' becomes '_', the
// result is cut at 64 characters; "Animation" when nothing is left.
[[nodiscard]] std::string FoldAnimationName(std::string_view name);

// One character in words: "a space", "a tab", "a line end", "a carriage return",
// "U+0007 (a control character)", "U+00FC ü".
[[nodiscard]] std::string DescribeCharacter(char32_t character);

}  // namespace quillora::assets
