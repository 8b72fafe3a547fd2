/*
 * Reads a plug-in's name and image set from the bytes of its file. Both readers first look up
 * their resource with FindAreaResource, then give the bytes to Velmara to decode. A resource that
 * is not found goes on as a null pointer with size 0, and a status other than VELMARA_OK becomes a
 * PluginFileError with the file's path and Velmara's last error.
 */
#include "host/plugin_contents.h"

#include <cstdlib>
#include <memory>

#include "plugin_format/format_names.h"
#include "velmara/velmara.h"

namespace quillora::host {

namespace {

// Velmara_GetString gets its text buffer from here, so the buffer must go back through std::free,
// as FreeText does.
void* VELMARA_CALL Allocate(std::size_t size) { return std::malloc(size); }

struct FreeText {
  void operator()(char* text) const noexcept { std::free(text); }
};

const std::string kNameResource(plugin_format::kNameResourceName);
const std::string kPayloadResource(plugin_format::kPayloadResourceName);

// A resource that exists but is empty keeps its non-null pointer and so stays distinct from an
// absent one.
const std::uint8_t* Data(const std::optional<std::span<const std::byte>>& resource) {
  return resource.has_value() ? reinterpret_cast<const std::uint8_t*>(resource->data()) : nullptr;
}

// Call it directly after the failed call, before another Velmara call can replace the last error.
[[noreturn]] void ThrowVelmaraFailure(const plugin_format::PluginFile& file) {
  throw plugin_format::PluginFileError("plug-in \"" + file.path.string() +
                                       "\": " + Velmara_LastError());
}

}  // namespace

std::optional<std::span<const std::byte>> FindAreaResource(const plugin_format::PluginFile& file,
                                                           const std::string& name) {
  const std::span<const std::byte> area = file.Area();
  // Velmara refuses a null area pointer, which an empty span may carry.
  static constexpr std::uint8_t kEmpty = 0;
  const std::uint8_t* areaData =
      area.empty() ? &kEmpty : reinterpret_cast<const std::uint8_t*>(area.data());
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  if (Velmara_FindResource(areaData, area.size(), name.data(), name.size(), &data, &size) !=
      VELMARA_OK) {
    throw plugin_format::PluginFileError("plug-in \"" + file.path.string() + "\"" +
                                         ": resource area (" + file.areaSource +
                                         "): " + Velmara_LastError());
  }
  // The lookup succeeded, so null means that no resource has this name; an empty resource is
  // returned as a span of size 0.
  if (data == nullptr) return std::nullopt;
  return std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size);
}

std::string ReadPluginName(const plugin_format::PluginFile& file) {
  const auto resource = FindAreaResource(file, kNameResource);
  char* text = nullptr;
  std::size_t length = 0;
  if (Velmara_GetString(kNameResource.c_str(), Data(resource),
                        resource.has_value() ? resource->size() : 0, &Allocate, &text,
                        &length) != VELMARA_OK) {
    ThrowVelmaraFailure(file);
  }
  // Takes ownership before the copy below, so the buffer is freed even if building the string
  // throws.
  const std::unique_ptr<char, FreeText> owned(text);
  // Uses the reported length, so the copy does not depend on a terminator.
  return std::string(text, length);
}

Velmara::ImageSet OpenImageSet(const plugin_format::PluginFile& file) {
  const auto resource = FindAreaResource(file, kPayloadResource);
  intptr_t handle = 0;
  if (Velmara_GetImageSet(kPayloadResource.c_str(), Data(resource),
                          resource.has_value() ? resource->size() : 0, &handle) != VELMARA_OK) {
    ThrowVelmaraFailure(file);
  }
  // Hands the new handle to the ImageSet, which owns it from here on; a failed call has already
  // thrown.
  return Velmara::ImageSet(handle);
}

}  // namespace quillora::host
