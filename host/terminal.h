#pragma once
// Colour on a terminal only: never in a pipe or file, never when NO_COLOR is set.

#include <ostream>
#include <string>

namespace quillora::host {

inline constexpr const char* kGreen = "\x1b[32m";
inline constexpr const char* kRed = "\x1b[31m";
inline constexpr const char* kDim = "\x1b[2m";

// True when out is std::cout and standard output is a terminal, and NO_COLOR is unset.
[[nodiscard]] bool IsColourTerminal(const std::ostream& out);

// text in the colour when colour is on, else text unchanged.
[[nodiscard]] std::string Painted(const std::string& text, const char* colour, bool on);

}  // namespace quillora::host
