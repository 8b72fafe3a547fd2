#pragma once
// An open plug-in file: the operating system's loader (native_library.h), wrapped in RAII.

#include <filesystem>
#include <string>

namespace quillora::host {

class PluginLibrary {
 public:
  // Loads the file. Throws PluginError naming the file and the loader's reason when it
  // is missing or is not a loadable library for this platform.
  explicit PluginLibrary(const std::filesystem::path& path);
  ~PluginLibrary();

  PluginLibrary(PluginLibrary&& other) noexcept;
  PluginLibrary& operator=(PluginLibrary&& other) noexcept;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // The address of the export with that exact name, or nullptr when the library has none.
  [[nodiscard]] void* FindExport(const char* name) const;

  [[nodiscard]] const std::filesystem::path& Path() const noexcept { return path_; }

 private:
  void Close() noexcept;

  std::filesystem::path path_;
  void* native_ = nullptr;
};

}  // namespace quillora::host
