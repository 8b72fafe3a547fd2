#pragma once
// An animation's source folder, read and checked in full before anything is written:
// name.txt, version.txt, config.json and frames/<n>.png.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "imageset/animation_config.h"

namespace quillora::pack {

// A broken asset. The message starts with the file, relative to the folder, and names the
// rule ("frames/7.png: IHDR colour type 2, expected 6 (RGBA)").
class AssetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FrameFile {
  std::string key;              // the file name, the key in "bitmaps" ("10.png")
  std::vector<std::byte> png;   // the file's bytes, already checked
};

struct AssetFolder {
  std::string name;                   // name.txt
  std::string version;                // version.txt
  imageset::AnimationConfig config;   // config.json, checked against the frames
  std::vector<FrameFile> frames;      // in ordinal key order ("1.png", "10.png", "2.png")
};

// Reads and checks everything. Throws AssetError at the first violation.
[[nodiscard]] AssetFolder ReadAssetFolder(const std::filesystem::path& folder);

}  // namespace quillora::pack
