#include "plugin/dll_main.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "plugin/platform.h"
#include "plugin/resource_view.h"
#include "resources/resource_names.h"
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

void Check(int32_t status) {
  if (status != VELMARA_OK) throw std::runtime_error(Velmara_LastError());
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
  const ResourceStream stream = OpenResource(quillora::resources::kNameResourceName);
  char* text = nullptr;
  Check(Velmara_GetString(stream.name.c_str(), stream.data, stream.size,
                          &quillora::plugin::AllocateNameBuffer, &text, nullptr));
  return text;
}

int32_t DllMain::GetImages(intptr_t* images) {
  if (images == nullptr) throw std::invalid_argument("GetImages: images is NULL");
  const ResourceStream stream = OpenResource(quillora::resources::kPayloadResourceName);
  // Velmara writes the slot only when the decoding succeeded.
  Check(Velmara_GetImageSet(stream.name.c_str(), stream.data, stream.size, images));
  return 1;
}

}  // namespace DllTemplate
