#pragma once
// Windows only: the one command line CreateProcessW takes, each word quoted so that the C
// runtime of the program started splits it back into the same words.

#include <string>
#include <vector>

namespace quillora::host {

[[nodiscard]] std::wstring QuotedCommandLine(const std::vector<std::wstring>& words);

}  // namespace quillora::host
