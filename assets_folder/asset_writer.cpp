/*
 * Lays file contents held in memory out in a pending folder, with the frames in their own
 * subfolder, passing each text and image on unchanged.
 */
#include "assets_folder/asset_writer.h"

#include "plugin_format/plugin_identity.h"

namespace quillora::assets {

void WriteAssetFiles(const AssetFiles& files, output::PendingFolder& folder) {
  const std::filesystem::path frames{std::string(kFramesFolder)};
  folder.MakeFolder(frames);
  for (const AssetFrame& frame : files.frames) folder.WriteFile(frames / frame.key, frame.png);
  folder.WriteFile(std::string(kConfigFile), files.config);
  folder.WriteFile(std::string(kNameFile), files.name);
  folder.WriteFile(std::string(kVersionFile), files.version);
  // Presence decides, not content: an identity that is present but empty is still written.
  if (files.identity.has_value())
    folder.WriteFile(std::string(plugin_format::kIdentityFileName), *files.identity);
}

}  // namespace quillora::assets
