#include "tools/pack/asset_folder.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "imageset/frame_png.h"
#include "imageset/image_set_error.h"

namespace quillora::pack {
namespace {

namespace fs = std::filesystem;

// Source files of any real animation are far smaller; the cap keeps a stray large file
// from being read whole.
constexpr std::uintmax_t kMaxFileSize = 64u << 20;
constexpr std::size_t kMaxNameLength = 64;

[[noreturn]] void Fail(const std::string& file, const std::string& what) {
  throw AssetError(file + ": " + what);
}

std::vector<std::byte> ReadFile(const fs::path& folder, const std::string& relative) {
  const fs::path path = folder / relative;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) Fail(relative, "missing (expected a regular file)");
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) Fail(relative, "cannot read its size: " + error.message());
  if (size > kMaxFileSize) Fail(relative, std::to_string(size) + " bytes, more than the 64 MiB allowed");
  std::ifstream stream(path, std::ios::binary);
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    Fail(relative, "cannot be read");
  }
  return bytes;
}

std::string ReadText(const fs::path& folder, const std::string& relative) {
  const std::vector<std::byte> bytes = ReadFile(folder, relative);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The name is the plug-in's file stem and its assembly name, so it is kept to characters
// that are safe in a file name on every system.
std::string CheckName(const std::string& name) {
  if (name.empty()) Fail("name.txt", "empty, expected the animation's name");
  if (name.size() > kMaxNameLength) {
    Fail("name.txt", std::to_string(name.size()) + " characters, at most " +
                         std::to_string(kMaxNameLength) + " are allowed");
  }
  for (std::size_t index = 0; index < name.size(); ++index) {
    const auto c = static_cast<unsigned char>(name[index]);
    const bool allowed = std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.';
    if (!allowed) {
      Fail("name.txt", "character " + std::to_string(c) + " at offset " + std::to_string(index) +
                           " is not allowed (letters, digits, '_', '-' and '.' only, no line end)");
    }
  }
  if (name.front() == '.') Fail("name.txt", "must not start with '.'");
  return name;
}

// Four dot-separated numbers of 0 to 65535, as a Windows version block holds them.
std::string CheckVersion(const std::string& version) {
  const std::string rule = "\"" + version + "\" is not a version of four numbers 0-65535 (\"1.0.4.0\")";
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(version.find('.', start), version.size());
    const std::string part = version.substr(start, end - start);
    const bool digits = !part.empty() && part.size() <= 5 &&
                        std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoul(part) > 65535) Fail("version.txt", rule);
    ++parts;
    if (end == version.size()) break;
    start = end + 1;
  }
  if (parts != 4) Fail("version.txt", rule);
  return version;
}

std::vector<std::string> ListFrameFiles(const fs::path& folder) {
  const fs::path frames = folder / "frames";
  std::error_code error;
  if (!fs::is_directory(frames, error)) Fail("frames", "missing (expected a folder of PNG files)");
  std::vector<std::string> keys;
  for (const fs::directory_entry& entry : fs::directory_iterator(frames, error)) {
    const std::string key = entry.path().filename().string();
    if (!entry.is_regular_file()) Fail("frames/" + key, "is not a regular file");
    keys.push_back(key);
  }
  if (error) Fail("frames", "cannot be listed: " + error.message());
  std::sort(keys.begin(), keys.end());  // ordinal order, as the "bitmaps" dictionary holds them
  return keys;
}

// Names the file for the two ways frames and description can disagree; the description's
// own rules (numbering, image names) are checked by CheckAnimationConfig.
void CheckFramesMatchConfig(const imageset::AnimationConfig& config, const std::vector<std::string>& keys) {
  for (const imageset::FrameSpec& frame : config.Frames) {
    if (!std::binary_search(keys.begin(), keys.end(), frame.Image)) {
      Fail("frames/" + frame.Image, "missing, named by frame " + std::to_string(frame.Frame) + " of config.json");
    }
  }
  for (const std::string& key : keys) {
    const bool named = std::any_of(config.Frames.begin(), config.Frames.end(),
                                   [&](const imageset::FrameSpec& frame) { return frame.Image == key; });
    if (!named) Fail("frames/" + key, "not named by any frame of config.json");
  }
}

}  // namespace

AssetFolder ReadAssetFolder(const fs::path& folder) {
  AssetFolder assets;
  assets.name = CheckName(ReadText(folder, "name.txt"));
  assets.version = CheckVersion(ReadText(folder, "version.txt"));

  try {
    assets.config = imageset::ParseAnimationConfig(ReadText(folder, "config.json"));
  } catch (const imageset::ImageSetError& error) {
    Fail("config.json", error.what());
  }

  // The description on its own first (numbering, image names, size), so that its own
  // faults are reported against config.json; then against the files in frames/.
  std::vector<std::string> namedImages;
  for (const imageset::FrameSpec& frame : assets.config.Frames) namedImages.push_back(frame.Image);
  try {
    imageset::CheckAnimationConfig(assets.config, namedImages);
  } catch (const imageset::ImageSetError& error) {
    Fail("config.json", error.what());
  }
  const std::vector<std::string> keys = ListFrameFiles(folder);
  CheckFramesMatchConfig(assets.config, keys);

  const auto width = static_cast<std::uint32_t>(assets.config.MaxSize_W);
  const auto height = static_cast<std::uint32_t>(assets.config.MaxSize_H);
  for (const std::string& key : keys) {
    const std::string relative = "frames/" + key;
    FrameFile frame{key, ReadFile(folder, relative)};
    try {
      // The size limits a decode applies, from the header alone, before the pixels are read.
      (void)imageset::ReadPngSize(frame.png, imageset::PngLimits{});
      imageset::CheckFramePng(frame.png, width, height);
    } catch (const imageset::ImageSetError& error) {
      Fail(relative, error.what());
    }
    assets.frames.push_back(std::move(frame));
  }
  return assets;
}

}  // namespace quillora::pack
