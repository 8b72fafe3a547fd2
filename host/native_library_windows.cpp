// The loader on Windows: LoadLibraryExW, GetProcAddress and FreeLibrary.
//
// The file is loaded by its absolute path with LOAD_WITH_ALTERED_SEARCH_PATH, so the
// DLLs it imports (Velmara.dll) are looked for in the plug-in's own folder first, as
// with $ORIGIN on Linux. Loader failures come back as errors, never as message boxes.

#include "host/child_process.h"
#include "host/native_library.h"
#include "host/plugin_error.h"
#include "host/plugin_library.h"

#include <windows.h>
#include <objbase.h>

#include <string>
#include <system_error>

namespace quillora::host {

namespace {

// The system's text for a Win32 error code, with the code itself.
std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? std::string(text, length) : "";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  // Wine's loader catches an exception in the DLL's start-up code and returns its code.
  if (message.empty() && (code & 0xC0000000u) == 0xC0000000u) {
    return "the DLL's start-up code failed (" + CrashName(code) + ")";
  }
  if (message.empty()) message = "the loader gave no reason";
  return message + " (error " + std::to_string(code) + ")";
}

}  // namespace

void* native::Open(const std::filesystem::path& path, const std::string& failurePrefix) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) throw PluginError(failurePrefix + error.message());
  absolute.make_preferred();

  DWORD previousMode = 0;
  const bool modeSet =
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
  HMODULE module = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD code = GetLastError();
  if (modeSet) SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr) throw PluginError(failurePrefix + SystemMessage(code));
  return module;
}

void* native::Find(void* library, const char* name) noexcept {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void native::Close(void* library) noexcept { FreeLibrary(static_cast<HMODULE>(library)); }


}  // namespace quillora::host
