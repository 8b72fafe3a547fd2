#pragma once
// A whole plug-in made from a checked assets folder: Pack's resource area and the
// animation's identity written into a template plug-in of the target's kind
// (plugin_format/). What `quillora pack` writes, before any signing.

#include <cstddef>
#include <vector>

#include "assets_folder/asset_folder.h"
#include "packer/packer.h"
#include "plugin_format/plugin_file.h"
#include "plugin_format/plugin_identity.h"
#include "plugin_format/plugin_kind.h"

namespace quillora::packer {

struct PackedPlugin {
  std::vector<std::byte> module;  // the plug-in file's bytes
  plugin_format::PluginIdentity identity;
};

// templateFile (read by plugin_format's one reader) must be a module of kind. Throws
// std::runtime_error (Pack's, the template's kind) or plugin_format::PluginFileError.
[[nodiscard]] PackedPlugin PackPlugin(const plugin_format::PluginFile& templateFile,
                                      plugin_format::PluginKind kind,
                                      const assets::AssetFolder& assets,
                                      const PackOptions& options = {});

struct ReadAndPackedPlugin {
  assets::AssetFolder assets;
  PackedPlugin plugin;
};

// The same from inputs not read yet, through ReadAndPack: the compression starts while
// later frames are still being converted. Throws read's AssetError first, as ReadAndPack.
[[nodiscard]] ReadAndPackedPlugin ReadAndPackPlugin(const plugin_format::PluginFile& templateFile,
                                                    plugin_format::PluginKind kind,
                                                    const ReadAssets& read,
                                                    const assets::ReadOptions& readOptions = {},
                                                    const PackOptions& options = {});

}  // namespace quillora::packer
