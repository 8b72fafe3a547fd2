#pragma once
// An assets folder written from its files' contents, for unpack (a plug-in's area taken
// apart) and import (an animation converted): name.txt, version.txt, config.json,
// frames/<key> and, when there is one, identity.json. The reader (asset_folder.h) checks
// what is written; this side only lays the files out.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/pending_folder.h"

namespace quillora::assets {

inline constexpr std::string_view kNameFile = "name.txt";
inline constexpr std::string_view kVersionFile = "version.txt";
inline constexpr std::string_view kConfigFile = "config.json";
inline constexpr std::string_view kFramesFolder = "frames";

struct AssetFrame {
  std::string key;             // "1.png": a plain file name, checked by whoever made it
  std::vector<std::byte> png;  // the file's bytes
  // What a problem with this frame names, when it came from elsewhere ("walk.gif frame
  // 3", "f10.png"); empty: "frames/<key>".
  std::string source;
};

struct AssetFiles {
  std::string name;
  std::string version;
  std::string config;                   // config.json, byte for byte
  std::vector<AssetFrame> frames;       // stored order
  std::optional<std::string> identity;  // identity.json's text, when the folder has one
};

// Writes the files into a folder output that is still being written; the caller places
// it (output/pending_folder.h). Throws output::OutputError naming the file that cannot be
// written, with the system's reason.
void WriteAssetFiles(const AssetFiles& files, output::PendingFolder& folder);

}  // namespace quillora::assets
