#include "packer/plugin_pack.h"

#include <stdexcept>
#include <string>

namespace quillora::packer {

PackedPlugin PackPlugin(std::span<const std::byte> templateFile, std::string_view templateName,
                        plugin_format::PluginKind kind, const assets::AssetFolder& assets,
                        const PackOptions& options) {
  // Checked first: the template is cheap to look at, the compression is not.
  if (plugin_format::KindOfFile(templateFile) != kind) {
    throw std::runtime_error(std::string(templateName) + ": not a " + std::string(plugin_format::Extension(kind)) +
                             " template plug-in");
  }
  PackedPlugin packed;
  packed.identity = plugin_format::MakePluginIdentity(assets.name, assets.version, assets.maker);
  const PackedResources resources = Pack(assets, options);
  packed.module = plugin_format::WritePlugin(templateFile, resources.area, packed.identity);
  return packed;
}

}  // namespace quillora::packer
