#include "host/plugin.h"

#include <memory>
#include <string_view>

#include "host/plugin_error.h"
#include "velmara/velmara.h"
#include "velmara/velmara.hpp"

namespace quillora::host {

namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

struct PluginTextRelease {
  void operator()(char* text) const noexcept { Velmara_FreeName(text); }
};
using PluginText = std::unique_ptr<char, PluginTextRelease>;

// Converting a looked-up address to a function pointer is conditionally supported in
// C++ and always supported by the loaders this runs on.
template <typename Function>
Function ExportAs(void* address) {
  return reinterpret_cast<Function>(address);
}

}  // namespace

Plugin::Plugin(const std::filesystem::path& path) : library_(path) {
  for (const char* name : {QUILLORA_PLUGIN_GET_NAME, QUILLORA_PLUGIN_GET_IMAGES}) {
    if (library_.FindExport(name) == nullptr) {
      throw PluginError("plug-in " + Quoted(path) + " has no export \"" + name +
                        "\"; it is not an animation plug-in");
    }
  }
  getName_ = ExportAs<QuilloraGetNameFn>(library_.FindExport(QUILLORA_PLUGIN_GET_NAME));
  getImages_ = ExportAs<QuilloraGetImagesFn>(library_.FindExport(QUILLORA_PLUGIN_GET_IMAGES));
}

std::string Plugin::Name() const {
  // Cleared first so that a failure without a message is not reported with an older one.
  Velmara_SetLastError(VELMARA_STATUS_OK, nullptr);
  PluginText text(getName_());
  if (text == nullptr) {
    ThrowCallFailed(QUILLORA_PLUGIN_GET_NAME);
  }
  return std::string(text.get());
}

Velmara::ImageSet Plugin::Images() const {
  Velmara_SetLastError(VELMARA_STATUS_OK, nullptr);
  intptr_t value = 0;
  const int32_t result = getImages_(&value);
  if (result != 1) {
    ThrowCallFailed(QUILLORA_PLUGIN_GET_IMAGES);
  }
  return Velmara::ImageSet(value);
}

void Plugin::ThrowCallFailed(const char* exportName) const {
  const std::string_view lastError = Velmara_LastError();
  throw PluginError(
      Velmara_LastStatus(),
      "plug-in " + Quoted(Path()) + ": " + exportName + " failed: " +
          (lastError.empty() ? std::string("no reason given") : std::string(lastError)));
}

}  // namespace quillora::host
