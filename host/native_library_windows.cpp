// The loader on Windows: LoadLibraryExW, GetProcAddress and FreeLibrary.
//
// The file is loaded by its absolute path with LOAD_WITH_ALTERED_SEARCH_PATH, so the
// DLLs it imports (Velmara.dll) are looked for in the plug-in's own folder first, as
// with $ORIGIN on Linux. Loader failures come back as errors, never as message boxes.

#include "base/windows_error.h"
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

// The system's text for a loader failure. Wine's loader catches an exception in the DLL's
// start-up code and returns its code, which has no text of its own.
std::string LoaderMessage(DWORD code) {
  std::string text = WindowsErrorText(code);
  if ((code & 0xC0000000u) == 0xC0000000u && text.starts_with("the system gave no reason")) {
    return "the DLL's start-up code failed (" + CrashName(code) + ")";
  }
  return text;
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
  if (module == nullptr) throw PluginError(failurePrefix + LoaderMessage(code));
  return module;
}

void* native::Find(void* library, const char* name) noexcept {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void native::Close(void* library) noexcept { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace quillora::host
