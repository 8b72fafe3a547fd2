// The plug-in loader on Windows: LoadLibraryExW, GetProcAddress, FreeLibrary, and
// CoTaskMemFree for the name buffer (GetName allocates it with CoTaskMemAlloc).
//
// The file is loaded by its absolute path with LOAD_WITH_ALTERED_SEARCH_PATH, so the
// DLLs it imports (Velmara.dll) are looked for in the plug-in's own folder first, as
// with $ORIGIN on Linux. Loader failures come back as errors, never as message boxes.

#include "host/plugin_library.h"

#include <windows.h>
#include <objbase.h>

#include <string>
#include <system_error>
#include <utility>

#include "host/plugin_error.h"

namespace quillora::host {

namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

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
  if (message.empty()) message = "the loader gave no reason";
  return message + " (error " + std::to_string(code) + ")";
}

}  // namespace

PluginLibrary::PluginLibrary(const std::filesystem::path& path) : path_(path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) {
    throw PluginError("cannot load plug-in " + Quoted(path) + ": no such file");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw PluginError("cannot load plug-in " + Quoted(path) + ": not a regular file");
  }
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) {
    throw PluginError("cannot load plug-in " + Quoted(path) + ": " + error.message());
  }

  DWORD previousMode = 0;
  const bool modeSet =
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
  absolute.make_preferred();
  HMODULE module = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD code = GetLastError();
  if (modeSet) SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr) {
    throw PluginError("cannot load plug-in " + Quoted(path) + ": " + SystemMessage(code));
  }
  native_ = module;
}

PluginLibrary::~PluginLibrary() { Close(); }

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, nullptr)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    native_ = std::exchange(other.native_, nullptr);
  }
  return *this;
}

void* PluginLibrary::FindExport(const char* name) const {
  if (native_ == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(native_), name));
}

void PluginLibrary::Close() noexcept {
  if (native_ != nullptr) {
    FreeLibrary(static_cast<HMODULE>(native_));
    native_ = nullptr;
  }
}

void ReleasePluginText(char* text) noexcept { CoTaskMemFree(text); }

}  // namespace quillora::host
