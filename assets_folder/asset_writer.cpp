#include "assets_folder/asset_writer.h"

#include <fstream>
#include <span>
#include <stdexcept>

#include "plugin_format/plugin_identity.h"

namespace quillora::assets {
namespace {

void WriteFile(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  if (!stream) throw std::runtime_error(path.string() + ": cannot be written");
}

void WriteText(const std::filesystem::path& path, std::string_view text) {
  WriteFile(path, std::as_bytes(std::span<const char>(text.data(), text.size())));
}

}  // namespace

void WriteAssetFiles(const AssetFiles& files, const std::filesystem::path& folder) {
  const std::filesystem::path frames = folder / kFramesFolder;
  std::filesystem::create_directory(frames);
  for (const AssetFrame& frame : files.frames) WriteFile(frames / frame.key, frame.png);
  WriteText(folder / kConfigFile, files.config);
  WriteText(folder / kNameFile, files.name);
  WriteText(folder / kVersionFile, files.version);
  if (files.identity.has_value())
    WriteText(folder / std::string(plugin_format::kIdentityFileName), *files.identity);
}

}  // namespace quillora::assets
