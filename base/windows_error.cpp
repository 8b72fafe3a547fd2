/*
 * Takes the system's UTF-16 text, converts it to UTF-8 and trims its end before adding the code.
 */
#include "base/windows_error.h"

#include <windows.h>

#include <algorithm>

namespace quillora {

std::string WindowsErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
  // cast; LocalFree must release it.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (length != 0 && text != nullptr) {
    // This first call has no output buffer and only returns the size needed. Passing length leaves
    // the terminating null out of it.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    reason.resize(static_cast<std::size_t>(std::max(size, 0)));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), reason.data(), size, nullptr,
                        nullptr);
  }
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "the system gave no reason";
  return reason + " (error " + std::to_string(code) + ")";
}

}  // namespace quillora
