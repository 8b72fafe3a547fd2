/*
 * Joins a resource area and an identity to a template plug-in and returns the resulting bytes with
 * that identity. Both entry points check the template's kind first and write the module last,
 * since WritePlugin needs the finished area and the identity. They differ in where the assets come
 * from: PackPlugin is handed them, while ReadAndPackPlugin gets them back from ReadAndPack
 * together with the area.
 */
#include "packer/plugin_pack.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "plugin_format/plugin_writer.h"

namespace quillora::packer {
namespace {

// Checked first: the template is cheap to look at, the compression is not.
void CheckTemplateKind(const plugin_format::PluginFile& templateFile,
                       plugin_format::PluginKind kind) {
  if (templateFile.format != kind) {
    throw std::runtime_error(templateFile.path.string() + ": not a " +
                             std::string(plugin_format::Extension(kind)) + " template plug-in");
  }
}

}  // namespace

PackedPlugin PackPlugin(const plugin_format::PluginFile& templateFile,
                        plugin_format::PluginKind kind, const assets::AssetFolder& assets,
                        const PackOptions& options) {
  CheckTemplateKind(templateFile, kind);
  PackedPlugin packed;
  packed.identity = plugin_format::MakePluginIdentity(assets.name, assets.version, assets.maker);
  const PackedResources resources = Pack(assets, options);
  packed.module = plugin_format::WritePlugin(templateFile, resources.area, packed.identity);
  return packed;
}

ReadAndPackedPlugin ReadAndPackPlugin(const plugin_format::PluginFile& templateFile,
                                      plugin_format::PluginKind kind, const ReadAssets& read,
                                      const assets::ReadOptions& readOptions,
                                      const PackOptions& options) {
  CheckTemplateKind(templateFile, kind);
  ReadAndPacked readAndPacked = ReadAndPack(read, readOptions, options);
  // Only assets is moved out; resources stays in readAndPacked for WritePlugin. The reference
  // below must name the new place, not the one moved from.
  ReadAndPackedPlugin result{std::move(readAndPacked.assets), {}};
  const assets::AssetFolder& assets = result.assets;
  // The name and version come out of the read, so the identity has to wait for ReadAndPack.
  result.plugin.identity =
      plugin_format::MakePluginIdentity(assets.name, assets.version, assets.maker);
  result.plugin.module = plugin_format::WritePlugin(templateFile, readAndPacked.resources.area,
                                                    result.plugin.identity);
  return result;
}

}  // namespace quillora::packer
