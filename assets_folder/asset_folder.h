#pragma once
// An animation's source folder, read and checked in full before anything is written:
// name.txt, version.txt, config.json, frames/<n>.png and, optionally, identity.json. Frames may be
// any PNG; each is turned into the stored frame form (png/frame_convert.h), spread over the cores.
// The same checks serve a folder's files already in memory (CheckAssetFiles), so that a
// pack from pictures meets exactly the rules a folder meets.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assets_folder/asset_writer.h"
#include "imageset/animation_config.h"
#include "png/frame_png.h"
#include "plugin_format/plugin_identity.h"

namespace quillora::assets {

// A broken folder: every problem found in one reading, each starting with the file,
// relative to the folder, and naming the rule ("frames/7.png: IHDR size 301 x 300,
// expected 300 x 300 (MaxSize_W x MaxSize_H)"). what() is the one problem, or a line
// counting them ("3 problems in the assets folder, nothing written:") followed by each on
// a line of its own; subject says what was read ("the assets folder", "the pictures").
class AssetError : public std::runtime_error {
 public:
  explicit AssetError(std::vector<std::string> problems,
                      std::string_view subject = "the assets folder");
  [[nodiscard]] const std::vector<std::string>& Problems() const noexcept { return problems_; }

 private:
  std::vector<std::string> problems_;
};

struct FrameFile {
  std::string key;             // the file name, the key in "bitmaps" ("10.png")
  std::vector<std::byte> png;  // in the stored form: the file's own bytes when it already was
  std::string change;          // what the conversion did, empty when the bytes were kept
  std::string source;          // what messages call it ("frames/10.png", "walk.gif frame 10")
};

struct AssetFolder {
  std::string name;                  // name.txt
  std::string version;               // version.txt
  imageset::AnimationConfig config;  // config.json, checked against the frames
  std::vector<FrameFile> frames;     // in ordinal key order ("1.png", "10.png", "2.png")
  plugin_format::MakerTexts maker;   // identity.json's texts, the defaults where it has none
  // Files passed over, one line each for the user ("frames/.DS_Store: skipped, ...").
  std::vector<std::string> notes;
};

struct ReadOptions {
  unsigned threads = 0;  // frames converted at once; 0: one per core
  png::PngLimits limits;
  // Called after each frame is converted, with how many are done; from the converting
  // threads, one call at a time.
  std::function<void(std::size_t done, std::size_t total)> framesConverted;
  // For a reader that starts on the frames while later ones are still being converted (the
  // packer's compression). Called once, on the calling thread, when everything but the
  // frames' contents has been checked without a problem and their conversion begins, with
  // the folder as it will be returned but for each frame's png and change.
  std::function<void(const AssetFolder& checked)> conversionStarting;
  // After conversionStarting, called for each frame converted without a problem, with its
  // index in frames; from the converting threads, one call at a time, in any order. A
  // frame with a problem is never passed: the read then throws AssetError as always.
  std::function<void(std::size_t index, const FrameFile& frame)> frameConverted;
};

// Reads and checks everything. Every file is read as regular_file.h says: a symbolic
// link, a device or a FIFO is refused as "is not a regular file", and nothing of a file
// refused is quoted. Hidden files and the usual litter in frames/ are skipped, with a
// note. Throws AssetError with every problem found; a folder that is not there is the
// one problem "FOLDER: missing (no such folder)".
[[nodiscard]] AssetFolder ReadAssetFolder(const std::filesystem::path& folder,
                                          const ReadOptions& options = {});

// The same checks and conversion for a folder's files already in memory; problems name
// each frame by its source when it has one. subject is AssetError's.
[[nodiscard]] AssetFolder CheckAssetFiles(const AssetFiles& files, const ReadOptions& options = {},
                                          std::string_view subject = "the assets folder");

// What a version text must be, as messages and help texts say it.
inline constexpr std::string_view kVersionForm =
    "four numbers 0-65535 separated by dots, such as 1.0.0.0";

// The version text's problem ("\"1.0\" is not a version: expected " kVersionForm), or
// nullopt when it is four such numbers.
[[nodiscard]] std::optional<std::string> VersionProblem(std::string_view version);

// Whether a file found among frames is one that file managers and systems leave behind
// (a hidden file, .DS_Store, Thumbs.db, desktop.ini), never a frame.
[[nodiscard]] bool IsFolderLitter(std::string_view fileName);

// One line per kind of conversion, naming every frame converted so, as runs of
// consecutive frames ("frames/1.png to 14.png (14 frames): 16-bit RGB converted to 8-bit
// RGBA", "frames/3.png and 7.png (2 frames): ..."), in frame order.
[[nodiscard]] std::vector<std::string> DescribeConversions(const AssetFolder& assets);

}  // namespace quillora::assets
