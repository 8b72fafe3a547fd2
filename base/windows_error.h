#pragma once
// Windows only: the system's words for a Win32 error code, as every message shows them.

#include <string>

namespace quillora {

// FormatMessageW's text for code in UTF-8, without the trailing period and line end, and
// the code itself: "Access is denied (error 5)". A code the system has no text for gives
// "the system gave no reason (error N)".
[[nodiscard]] std::string WindowsErrorText(unsigned long code);

}  // namespace quillora
