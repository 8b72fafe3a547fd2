/*
 * Holds one loaded library through the native:: functions, where a null handle stands for nothing
 * open; destruction and move assignment both release through Close, so a handle has one owner and
 * is closed once.
 */
#include "host/plugin_library.h"

#include <system_error>
#include <utility>

#include "host/native_library.h"
#include "host/plugin_error.h"

namespace quillora::host {

PluginLibrary::PluginLibrary(const std::filesystem::path& path) : path_(path) {
  const std::string prefix = "cannot load plug-in \"" + path.string() + "\": ";
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // Tested before loading, so these two cases get their own wording instead of the loader's.
  if (!std::filesystem::exists(status)) throw PluginError(prefix + "no such file");
  if (!std::filesystem::is_regular_file(status)) throw PluginError(prefix + "not a regular file");
  native_ = native::Open(path, prefix);
}

PluginLibrary::~PluginLibrary() { Close(); }

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, nullptr)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
  if (this != &other) {
    // The library held so far is closed before its handle is overwritten; otherwise it would stay
    // loaded with nothing left to close it.
    Close();
    path_ = std::move(other.path_);
    native_ = std::exchange(other.native_, nullptr);
  }
  return *this;
}

void* PluginLibrary::FindExport(const char* name) const {
  return native_ == nullptr ? nullptr : native::Find(native_, name);
}

void PluginLibrary::Close() noexcept {
  if (native_ != nullptr) native::Close(std::exchange(native_, nullptr));
}

}  // namespace quillora::host
