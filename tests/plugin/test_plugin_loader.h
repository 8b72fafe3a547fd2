#pragma once
// A small plug-in loader for the tests, doing what a host does: dlopen, then dlsym of the
// two exports.

#include <filesystem>
#include <string>

#include "quillora/plugin_abi.h"

namespace quillora::tests {

class TestPlugin {
 public:
  // Loads the file; throws std::runtime_error with the loader's message when it cannot.
  explicit TestPlugin(const std::filesystem::path& file);
  ~TestPlugin();
  TestPlugin(const TestPlugin&) = delete;
  TestPlugin& operator=(const TestPlugin&) = delete;

  [[nodiscard]] QuilloraGetNameFn GetName() const { return getName_; }
  [[nodiscard]] QuilloraGetImagesFn GetImages() const { return getImages_; }

 private:
  void* module_ = nullptr;
  QuilloraGetNameFn getName_ = nullptr;
  QuilloraGetImagesFn getImages_ = nullptr;
};

// Releases a name that GetName returned, with the allocator's partner on this platform:
// free() on Linux, CoTaskMemFree on Windows (tests/windows/test_plugin_loader_windows.cpp).
void ReleaseName(char* name);

// A plug-in's file name on this platform: "<stem>.so", or "<stem>.dll" on Windows.
[[nodiscard]] std::string PluginFileName(const std::string& stem);

// The built plug-in of the built-in animation, and a damaged fixture by its name.
[[nodiscard]] std::filesystem::path BuiltPluginPath();
[[nodiscard]] std::filesystem::path FixturePluginPath(const std::string& name);

}  // namespace quillora::tests
