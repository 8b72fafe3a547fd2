#pragma once
// A loaded animation plug-in: its file kept open, its two exports resolved by name, and
// calls that hand back owned C++ values. Failures are PluginError exceptions carrying the
// file name and, for a failed call, the status and message the plug-in left as Velmara's
// last error.

#include <filesystem>
#include <string>

#include "host/plugin_library.h"
#include "quillora/plugin_abi.h"
#include "velmara/velmara.hpp"

namespace quillora::host {

class Plugin {
 public:
  // Loads the file and resolves GetName and GetImages. Throws PluginError when the file
  // cannot be loaded or lacks either export.
  explicit Plugin(const std::filesystem::path& path);

  // Calls GetName and returns a copy of the text; the plug-in's buffer is released.
  [[nodiscard]] std::string Name() const;

  // Calls GetImages and returns the new image set, which owns its handle. It lives in
  // Velmara, not in the plug-in: it may outlive this object and the unloading.
  [[nodiscard]] Velmara::ImageSet Images() const;

  [[nodiscard]] const std::filesystem::path& Path() const noexcept { return library_.Path(); }

 private:
  [[noreturn]] void ThrowCallFailed(const char* exportName) const;

  PluginLibrary library_;
  QuilloraGetNameFn getName_ = nullptr;
  QuilloraGetImagesFn getImages_ = nullptr;
};

}  // namespace quillora::host
