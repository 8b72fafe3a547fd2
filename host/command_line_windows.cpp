/*
 * Joins words into one command line, each in quotes, so that empty words and words with spaces
 * stay whole.
 */
#include "host/command_line_windows.h"

namespace quillora::host {

std::wstring QuotedCommandLine(const std::vector<std::wstring>& words) {
  std::wstring line;
  for (const std::wstring& word : words) {
    if (!line.empty()) line += L' ';
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are special only before a quote: one before a quote becomes 2 * 1 + 1 = 3, the
      // last escaping the quote.
      line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    // Doubled, so that a trailing backslash does not escape the closing quote.
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

}  // namespace quillora::host
