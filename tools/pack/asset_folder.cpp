#include "tools/pack/asset_folder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "imageset/image_set_error.h"
#include "png/frame_convert.h"
#include "png/png_decode.h"

namespace quillora::pack {
namespace {

namespace fs = std::filesystem;

// Source files of any real animation are far smaller; the cap keeps a stray large file
// from being read whole.
constexpr std::uintmax_t kMaxFileSize = 64u << 20;
constexpr std::size_t kMaxNameLength = 64;

// One problem as it stands; several under a line that counts them, one per line.
std::string ProblemsText(const std::vector<std::string>& problems) {
  if (problems.size() == 1) return problems.front();
  std::string text = std::to_string(problems.size()) + " problems in the assets folder, nothing written:";
  for (const std::string& problem : problems) text += "\n  " + problem;
  return text;
}

[[noreturn]] void Fail(const std::string& file, const std::string& what) {
  throw AssetError({file + ": " + what});
}

// Runs one check; its problems join the list instead of ending the reading.
template <typename Check>
bool Collect(std::vector<std::string>& problems, Check&& check) {
  try {
    check();
    return true;
  } catch (const AssetError& error) {
    problems.insert(problems.end(), error.Problems().begin(), error.Problems().end());
    return false;
  }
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
    Fail("name.txt", std::to_string(name.size()) + " characters, at most " + std::to_string(kMaxNameLength) +
                         " are allowed");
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

// The description on its own (numbering, image names, size), so that its own faults are
// reported against config.json before it is compared with the files in frames/.
imageset::AnimationConfig ReadConfig(const fs::path& folder) {
  const std::string text = ReadText(folder, "config.json");
  try {
    imageset::AnimationConfig config = imageset::ParseAnimationConfig(text);
    std::vector<std::string> namedImages;
    for (const imageset::FrameSpec& frame : config.Frames) namedImages.push_back(frame.Image);
    imageset::CheckAnimationConfig(config, namedImages);
    return config;
  } catch (const imageset::ImageSetError& error) {
    Fail("config.json", error.what());
  }
}

std::vector<std::string> ListFrameFiles(const fs::path& folder, std::vector<std::string>& problems) {
  const fs::path frames = folder / "frames";
  std::error_code error;
  if (!fs::is_directory(frames, error)) Fail("frames", "missing (expected a folder of PNG files)");
  std::vector<std::string> keys;
  for (const fs::directory_entry& entry : fs::directory_iterator(frames, error)) {
    const std::string key = entry.path().filename().string();
    if (entry.is_regular_file()) {
      keys.push_back(key);
    } else {
      problems.push_back("frames/" + key + ": is not a regular file (expected a PNG file)");
    }
  }
  if (error) Fail("frames", "cannot be listed: " + error.message());
  std::sort(keys.begin(), keys.end());  // ordinal order, as the "bitmaps" dictionary holds them
  return keys;
}

// Names the file for the two ways frames and description can disagree; the description's
// own rules (numbering, image names) are checked by CheckAnimationConfig.
void CheckFramesMatchConfig(const imageset::AnimationConfig& config, const std::vector<std::string>& keys,
                            std::vector<std::string>& problems) {
  for (const imageset::FrameSpec& frame : config.Frames) {
    if (!std::binary_search(keys.begin(), keys.end(), frame.Image)) {
      problems.push_back("frames/" + frame.Image + ": missing, named by frame " + std::to_string(frame.Frame) +
                         " of config.json (expected a PNG file)");
    }
  }
  for (const std::string& key : keys) {
    const bool named = std::any_of(config.Frames.begin(), config.Frames.end(),
                                   [&](const imageset::FrameSpec& frame) { return frame.Image == key; });
    if (!named) {
      problems.push_back("frames/" + key + ": not named by any frame of config.json (expected only the frames' images)");
    }
  }
}

// Reads and converts one frame. Without a usable description the size is unknown, and the
// file is only checked as a PNG of its own size.
FrameFile ConvertFrame(const fs::path& folder, const std::string& key,
                       const std::optional<imageset::AnimationConfig>& config, const png::PngLimits& limits) {
  const std::string relative = "frames/" + key;
  try {
    const std::vector<std::byte> bytes = ReadFile(folder, relative);
    if (!config) {
      (void)png::DecodeAnyPng(bytes, limits);
      return {key, {}, {}};
    }
    png::FrameConversion conversion = png::ConvertToFramePng(
        bytes, static_cast<std::uint32_t>(config->MaxSize_W), static_cast<std::uint32_t>(config->MaxSize_H), limits);
    return {key, std::move(conversion.png), std::move(conversion.change)};
  } catch (const AssetError&) {
    throw;
  } catch (const std::exception& error) {  // damaged files, and running out of memory on one
    Fail(relative, error.what());
  }
}

// Converts every frame, spread over the threads asked for. Each result lands in its own
// slot, so the output does not depend on which thread took which frame.
std::vector<FrameFile> ConvertFrames(const fs::path& folder, const std::vector<std::string>& keys,
                                     const std::optional<imageset::AnimationConfig>& config,
                                     const ReadOptions& options, std::vector<std::string>& problems) {
  std::vector<FrameFile> frames(keys.size());
  std::vector<std::vector<std::string>> frameProblems(keys.size());
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex progressMutex;
  const auto work = [&] {
    for (std::size_t index = next++; index < keys.size(); index = next++) {
      Collect(frameProblems[index], [&] { frames[index] = ConvertFrame(folder, keys[index], config, options.limits); });
      if (options.framesConverted) {
        const std::lock_guard lock(progressMutex);
        options.framesConverted(++done, keys.size());
      }
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min<std::size_t>(options.threads != 0 ? options.threads : cores, keys.size());
  std::vector<std::jthread> pool;
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  pool.clear();  // joins
  for (const auto& found : frameProblems) problems.insert(problems.end(), found.begin(), found.end());
  return frames;
}

}  // namespace

AssetError::AssetError(std::vector<std::string> problems)
    : std::runtime_error(ProblemsText(problems)), problems_(std::move(problems)) {}

AssetFolder ReadAssetFolder(const fs::path& folder, const ReadOptions& options) {
  AssetFolder assets;
  std::vector<std::string> problems;
  Collect(problems, [&] { assets.name = CheckName(ReadText(folder, "name.txt")); });
  Collect(problems, [&] { assets.version = CheckVersion(ReadText(folder, "version.txt")); });
  std::optional<imageset::AnimationConfig> config;
  Collect(problems, [&] { config = ReadConfig(folder); });

  std::vector<std::string> keys;
  Collect(problems, [&] { keys = ListFrameFiles(folder, problems); });
  if (config) CheckFramesMatchConfig(*config, keys, problems);
  assets.frames = ConvertFrames(folder, keys, config, options, problems);

  if (!problems.empty()) throw AssetError(std::move(problems));
  assets.config = std::move(*config);
  return assets;
}

std::vector<std::string> DescribeConversions(const AssetFolder& assets) {
  struct Kind {
    std::string firstKey;
    std::size_t count = 0;
  };
  std::vector<std::string> order;
  std::map<std::string, Kind> kinds;
  for (const imageset::FrameSpec& frameSpec : assets.config.Frames) {
    const auto frame =
        std::find_if(assets.frames.begin(), assets.frames.end(),
                     [&](const FrameFile& file) { return file.key == frameSpec.Image; });
    if (frame == assets.frames.end() || frame->change.empty()) continue;
    Kind& kind = kinds[frame->change];
    if (kind.count++ == 0) {
      kind.firstKey = frame->key;
      order.push_back(frame->change);
    }
  }
  std::vector<std::string> lines;
  for (const std::string& change : order) {
    const Kind& kind = kinds[change];
    std::string line = "frames/" + kind.firstKey;
    if (kind.count > 1) line += " and " + std::to_string(kind.count - 1) + " more";
    lines.push_back(line + ": " + change);
  }
  return lines;
}

}  // namespace quillora::pack
