#include "packer/plugin_pack.h"

#include <stdexcept>
#include <string>

#include "plugin_format/plugin_writer.h"

namespace quillora::packer {

PackedPlugin PackPlugin(const plugin_format::PluginFile& templateFile,
                        plugin_format::PluginKind kind, const assets::AssetFolder& assets,
                        const PackOptions& options) {
  // Checked first: the template is cheap to look at, the compression is not.
  if (templateFile.format != kind) {
    throw std::runtime_error(templateFile.path.string() + ": not a " +
                             std::string(plugin_format::Extension(kind)) + " template plug-in");
  }
  PackedPlugin packed;
  packed.identity = plugin_format::MakePluginIdentity(assets.name, assets.version, assets.maker);
  const PackedResources resources = Pack(assets, options);
  packed.module = plugin_format::WritePlugin(templateFile, resources.area, packed.identity);
  return packed;
}

}  // namespace quillora::packer
