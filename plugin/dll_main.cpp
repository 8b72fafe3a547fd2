#include "plugin/dll_main.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "plugin/platform.h"
#include "plugin/plugin_failure.h"
#include "plugin/resource_view.h"
#include "quillora/plugin_abi.h"
#include "velmara/velmara.h"

namespace DllTemplate {
namespace {

// A view of one of this plug-in's own resources: data NULL when it is absent (the null
// stream, which Velmara reports by name). Nothing is copied.
struct ResourceStream {
  std::string name;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Velmara has stored the failure's status and message; they are reported unchanged.
void Check(int32_t result) {
  if (result != VELMARA_OK) {
    throw quillora::plugin::PluginFailure(Velmara_LastStatus(), Velmara_LastError());
  }
}

ResourceStream OpenResource(std::string_view name) {
  const std::span<const std::byte> area = quillora::plugin::OwnResourceArea();
  ResourceStream stream{std::string(name)};
  // An empty area still needs a valid pointer for the lookup.
  static constexpr uint8_t kNoBytes = 0;
  const auto* areaData = area.empty() ? &kNoBytes : reinterpret_cast<const uint8_t*>(area.data());
  Check(Velmara_FindResource(areaData, area.size(), name.data(), name.size(), &stream.data,
                             &stream.size));
  return stream;
}

}  // namespace

char* DllMain::GetName() {
  const ResourceStream stream = OpenResource(QUILLORA_NAME_RESOURCE);
  char* text = nullptr;
  Check(Velmara_GetString(stream.name.c_str(), stream.data, stream.size,
                          &quillora::plugin::AllocateNameBuffer, &text, nullptr));
  return text;
}

int32_t DllMain::GetImages(intptr_t* images) {
  if (images == nullptr) {
    throw quillora::plugin::PluginFailure(VELMARA_STATUS_INVALID_ARGUMENT,
                                          "GetImages: images is NULL");
  }
  const ResourceStream stream = OpenResource(QUILLORA_PAYLOAD_RESOURCE);
  // Velmara writes the slot only when the decoding succeeded.
  Check(Velmara_GetImageSet(stream.name.c_str(), stream.data, stream.size, images));
  return 1;
}

}  // namespace DllTemplate
