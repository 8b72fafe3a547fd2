#pragma once
// An animation's source folder, read and checked in full before anything is written:
// name.txt, version.txt, config.json and frames/<n>.png. Frames may be any PNG; each is
// turned into the stored frame form (png/frame_convert.h), spread over the cores.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageset/animation_config.h"
#include "png/frame_png.h"

namespace quillora::pack {

// A broken folder: every problem found in one reading, each starting with the file,
// relative to the folder, and naming the rule ("frames/7.png: IHDR size 301 x 300,
// expected 300 x 300 (MaxSize_W x MaxSize_H)"). what() is the one problem, or a line
// counting them followed by each on a line of its own.
class AssetError : public std::runtime_error {
 public:
  explicit AssetError(std::vector<std::string> problems);
  [[nodiscard]] const std::vector<std::string>& Problems() const noexcept { return problems_; }

 private:
  std::vector<std::string> problems_;
};

struct FrameFile {
  std::string key;             // the file name, the key in "bitmaps" ("10.png")
  std::vector<std::byte> png;  // in the stored form: the file's own bytes when it already was
  std::string change;          // what the conversion did, empty when the bytes were kept
};

struct AssetFolder {
  std::string name;                   // name.txt
  std::string version;                // version.txt
  imageset::AnimationConfig config;   // config.json, checked against the frames
  std::vector<FrameFile> frames;      // in ordinal key order ("1.png", "10.png", "2.png")
};

struct ReadOptions {
  unsigned threads = 0;  // frames converted at once; 0: one per core
  png::PngLimits limits;
  // Called after each frame is converted, with how many are done; from the converting
  // threads, one call at a time.
  std::function<void(std::size_t done, std::size_t total)> framesConverted;
};

// Reads and checks everything. Throws AssetError with every problem found.
[[nodiscard]] AssetFolder ReadAssetFolder(const std::filesystem::path& folder, const ReadOptions& options = {});

// One line per kind of conversion, naming the first frame converted so and how many more
// ("frames/3.png and 12 more: 16-bit RGB converted to 8-bit RGBA"), in frame order.
[[nodiscard]] std::vector<std::string> DescribeConversions(const AssetFolder& assets);

}  // namespace quillora::pack
