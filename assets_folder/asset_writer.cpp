#include "assets_folder/asset_writer.h"

#include <cctype>

#include "plugin_format/plugin_identity.h"

namespace quillora::assets {
namespace {

constexpr std::size_t kMaxNameLength = 64;

}  // namespace

std::string SanitiseAnimationName(std::string_view name) {
  std::string result;
  for (const char c : name.substr(0, kMaxNameLength)) {
    const auto u = static_cast<unsigned char>(c);
    const bool allowed = (u < 0x80 && std::isalnum(u) != 0) || c == '_' || c == '-' || c == '.';
    result.push_back(allowed ? c : '_');
  }
  if (!result.empty() && result.front() == '.') result.front() = '_';
  return result.empty() ? "Animation" : result;
}

void WriteAssetFiles(const AssetFiles& files, output::PendingFolder& folder) {
  const std::filesystem::path frames{std::string(kFramesFolder)};
  folder.MakeFolder(frames);
  for (const AssetFrame& frame : files.frames) folder.WriteFile(frames / frame.key, frame.png);
  folder.WriteFile(std::string(kConfigFile), files.config);
  folder.WriteFile(std::string(kNameFile), files.name);
  folder.WriteFile(std::string(kVersionFile), files.version);
  if (files.identity.has_value())
    folder.WriteFile(std::string(plugin_format::kIdentityFileName), *files.identity);
}

}  // namespace quillora::assets
