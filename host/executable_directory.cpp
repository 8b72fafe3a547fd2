/*
 * Asks the system for the path of the running program and drops the file name.
 */
#include "host/executable_directory.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <system_error>
#include <vector>

namespace quillora::host {

std::filesystem::path ExecutableDirectory() {
#if defined(_WIN32)
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A path that was cut fills the whole buffer, so only a smaller length is complete. Otherwise
    // the buffer doubles, from 260 up to 33280 characters at most.
    if (length < buffer.size())
      return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
#endif
}

}  // namespace quillora::host
