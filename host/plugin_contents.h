#pragma once
// What a plug-in file's two resources hold, decoded through Velmara exactly as the
// plug-in's GetName and GetImages decode them, but from the file's bytes: neither export
// runs, nothing of the file is loaded.

#include <optional>
#include <span>
#include <string>

#include "plugin_format/plugin_file.h"
#include "velmara/velmara.hpp"

namespace quillora::host {

// One resource of the file's resource area by its exact name, through Velmara's lookup:
// a view into file.bytes, or nullopt when the area has no such resource. Throws
// plugin_format::PluginFileError when the area is damaged.
[[nodiscard]] std::optional<std::span<const std::byte>> FindAreaResource(
    const plugin_format::PluginFile& file, const std::string& name);

// The text of the name resource "DllTemplate.Images.name". Throws plugin_format::PluginFileError
// when the area is missing or damaged, the resource is absent or its text is invalid.
[[nodiscard]] std::string ReadPluginName(const plugin_format::PluginFile& file);

// The image set of the payload resource "DllTemplate.Images.lzma", with Velmara's default
// limits, as a new image set that owns its handle. Throws plugin_format::PluginFileError with
// Velmara's message when it cannot be decoded.
[[nodiscard]] Velmara::ImageSet OpenImageSet(const plugin_format::PluginFile& file);

}  // namespace quillora::host
