// The tests' plug-in loader on Windows, doing what a host does there: LoadLibraryExW by
// absolute path (so Velmara.dll beside the plug-in is found), then GetProcAddress of the
// two exports by name. The Windows partner of tests/plugin/test_plugin_loader.cpp.

#include <windows.h>
#include <objbase.h>

#include <stdexcept>
#include <string>

#include "tests/plugin/test_plugin_loader.h"

namespace quillora::tests {
namespace {

// The returned text carries no trailing line break, because system messages end in CR LF, and a
// code without a message still yields its number, as in "(no message) (error 5)".
std::string LoaderMessage(DWORD code) {
  char* text = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call store a pointer to its own buffer in text, hence
  // the cast of its address. That buffer comes from the local heap, so it is copied and then
  // released with LocalFree.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? std::string(text, length) : "(no message)";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message + " (error " + std::to_string(code) + ")";
}

// A missing export stays null through both casts, so the caller has to check. The step through
// void* avoids warnings about casting between unrelated function types.
template <class Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

TestPlugin::TestPlugin(const std::filesystem::path& file) {
  const std::filesystem::path absolute = std::filesystem::absolute(file).make_preferred();
  // The altered search path is defined only for an absolute path, and LoadLibraryExW wants
  // backslashes, which make_preferred supplies.
  HMODULE module = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr)
    throw std::runtime_error(file.string() + ": " + LoaderMessage(GetLastError()));
  module_ = module;
  getName_ = Export<QuilloraGetNameFn>(module, QUILLORA_PLUGIN_GET_NAME);
  getImages_ = Export<QuilloraGetImagesFn>(module, QUILLORA_PLUGIN_GET_IMAGES);
  if (getName_ == nullptr || getImages_ == nullptr) {
    // Built before FreeLibrary, which may replace the thread's last error. The module must be
    // freed here because the destructor does not run when a constructor throws.
    const std::string message = LoaderMessage(GetLastError());
    FreeLibrary(module);
    throw std::runtime_error(file.string() + ": missing export: " + message);
  }
}

TestPlugin::~TestPlugin() { FreeLibrary(static_cast<HMODULE>(module_)); }

void ReleaseName(char* name) { CoTaskMemFree(name); }

std::string PluginFileName(const std::string& stem) { return stem + ".dll"; }

std::filesystem::path BuiltPluginPath() {
  return std::filesystem::path(QUILLORA_PLUGIN_DIR) / PluginFileName("Brindleway_16");
}

std::filesystem::path FixturePluginPath(const std::string& name) {
  return std::filesystem::path(QUILLORA_FIXTURE_PLUGIN_DIR) / PluginFileName("Fixture_" + name);
}

}  // namespace quillora::tests
