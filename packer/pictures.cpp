/*
 * Turns files and folders of pictures into the frames, keys and config text of an assets folder,
 * held in memory. CollectPictures sends each input to AddFile, directly or through AddFolder, and
 * both gather frames, notes and problems in one Collected; a bad file adds a problem and the
 * reading goes on, so that one exception can carry them all. The sizes and the count of delays are
 * checked once the frames are in, and nothing is laid out unless the list of problems is empty.
 * ReadPackInputs takes this path for everything but a single assets folder.
 */
#include "packer/pictures.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "assets_folder/animation_name.h"
#include "assets_folder/asset_folder.h"
#include "base/regular_file.h"
#include "imageset/animation_config.h"
#include "png/frame_png.h"
#include "png/png_chunks.h"

namespace quillora::packer {
namespace {

namespace fs = std::filesystem;

// Far above any animation a plug-in can carry; keeps a stray file from being read whole.
constexpr std::uintmax_t kMaxPictureFileSize = 256u << 20;

struct Frame {
  std::string source;  // what messages call it: the file, or "walk.gif frame 3"
  std::vector<std::byte> png;
  std::optional<std::uint32_t> delayMs;  // the file's own, for an animated one
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Collected {
  std::vector<Frame> frames;
  std::vector<std::string> notes;
  std::vector<std::string> problems;
  bool full = false;  // as many frames as a plug-in may hold: reading stops
};

bool StartsWith(std::span<const std::byte> bytes, std::string_view text, std::size_t at = 0) {
  // The length test comes first, so that memcmp stays within the bytes and a short file is simply
  // no match: WEBP at 8 needs at least 12 bytes.
  return bytes.size() >= at + text.size() &&
         std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

bool IsPng(std::span<const std::byte> bytes) { return StartsWith(bytes, "\x89PNG\r\n\x1a\n"); }
bool IsGif(std::span<const std::byte> bytes) {
  return StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a");
}
bool IsWebp(std::span<const std::byte> bytes) {
  return StartsWith(bytes, "RIFF") && StartsWith(bytes, "WEBP", 8);
}

// An animated PNG says so with an acTL chunk before its first IDAT.
bool IsAnimatedPng(std::span<const std::byte> png) {
  for (const png::PngChunk& chunk : png::ReadPngChunks(png)) {
    if (chunk.type == "acTL") return true;
    if (chunk.type == "IDAT") return false;
  }
  return false;
}

void AddFrame(Collected& collected, Frame frame) {
  // Exactly kMaxFrames frames pass without a word; the one after them records a problem and sets
  // full, which the callers' loops test before going on.
  if (collected.frames.size() == imageset::kMaxFrames) {
    collected.problems.push_back(frame.source + ": more than the " +
                                 std::to_string(imageset::kMaxFrames) +
                                 " frames a plug-in may hold; the rest were not read");
    collected.full = true;
    return;
  }
  collected.frames.push_back(std::move(frame));
}

void AddFile(const fs::path& path, const std::string& label, quillora::LinkRule links,
             const PictureOptions& options, Collected& collected) {
  std::vector<std::byte> bytes;
  try {
    bytes = quillora::ReadRegularFile(path, kMaxPictureFileSize, links);
  } catch (const quillora::FileRefused& refusal) {
    collected.problems.push_back(label + ": " + refusal.what());
    return;
  }
  try {
    // Every GIF and WebP goes to the importer, even one with a single frame; a PNG goes there only
    // if it has an acTL chunk.
    const bool animated = IsGif(bytes) || IsWebp(bytes) || (IsPng(bytes) && IsAnimatedPng(bytes));
    if (!animated && IsPng(bytes)) {
      // Read before the bytes are moved into the frame. The size is needed now, for CheckSizes and
      // the config.
      const png::PngSize size = png::ReadPngSize(bytes, {});
      AddFrame(collected, {label, std::move(bytes), std::nullopt, size.width, size.height});
      return;
    }
    if (!animated) {
      collected.problems.push_back(label + ": not a PNG, GIF or WebP picture");
      return;
    }
    if (!options.importAnimation) {
      collected.problems.push_back(
          label + ": an animation, and this build of quillora reads none (still PNGs only)");
      return;
    }
    AnimationFrames animation = options.importAnimation(bytes);
    // Testing full as well ends the loop after the first frame too many, so 500 surplus frames
    // give one problem, not 500.
    for (std::size_t index = 0; index < animation.frames.size() && !collected.full; ++index) {
      auto& [png, delay] = animation.frames[index];
      AddFrame(collected, {label + " frame " + std::to_string(index + 1), std::move(png), delay,
                           animation.width, animation.height});
    }
  } catch (const std::exception& error) {
    // A failure of the parsing or the importer is kept as this file's problem, so that the files
    // after it are still looked at. Frames already added stay in the list, but the problem keeps
    // them from being packed.
    collected.problems.push_back(label + ": " + error.what());
  }
}

void AddFolder(const fs::path& folder, const PictureOptions& options, Collected& collected) {
  const std::string label = folder.string();
  std::vector<fs::path> files;
  std::error_code error;
  // With an error code, the iterator reports a failed listing through error instead of throwing,
  // and the loop ends on it; the test after the loop then drops the partial list.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (assets::IsFolderLitter(name)) {
      collected.notes.push_back((folder / name).string() + ": skipped (not a frame)");
    } else {
      // Whatever is not litter goes on to AddFile, a subfolder too: nothing here descends into
      // one.
      files.push_back(entry->path());
    }
  }
  if (error) {
    collected.problems.push_back(label + ": cannot be listed: " + error.message());
    return;
  }
  if (files.empty()) {
    collected.problems.push_back(label + ": holds no pictures");
    return;
  }
  // A directory is listed in no set order, so this sort decides the order of the frames. Names
  // alone are compared, as the folder is the same for all.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return NaturalLess(a.filename().string(), b.filename().string());
  });
  // A link inside the folder is refused: only what the folder itself holds is packed.
  for (const fs::path& file : files) {
    if (collected.full) return;
    AddFile(file, file.string(), quillora::LinkRule::kRefuse, options, collected);
  }
}

// Every frame of the size of the first; the others named with theirs.
void CheckSizes(const std::vector<Frame>& frames, std::vector<std::string>& problems) {
  if (frames.empty()) return;
  // The first frame sets the size, so if it is the odd one out, all the others are reported.
  const Frame& first = frames.front();
  const auto size = [](const Frame& frame) {
    return std::to_string(frame.width) + " x " + std::to_string(frame.height);
  };
  for (const Frame& frame : frames) {
    if (frame.width != first.width || frame.height != first.height) {
      problems.push_back(frame.source + ": " + size(frame) + ", but the first frame (" +
                         first.source + ") is " + size(first) +
                         " (every frame must have the same size)");
    }
  }
}

std::string DelayProblem(std::string_view option, std::uint32_t delay) {
  return std::string(option) + " " + std::to_string(delay) + ": more than the " +
         std::to_string(imageset::kMaxDelay) + " ms a frame may last";
}

}  // namespace

// symlink_status does not follow config.json, so a dangling link still makes this an assets
// folder. A status that cannot be read counts as well, since only not_found says no.
bool IsAssetsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) &&
         fs::symlink_status(path / std::string(assets::kConfigFile), error).type() !=
             fs::file_type::not_found;
}

// Walks both names with an index each, because equal numbers may differ in length: in a07b and a7c
// the runs 07 and 7 match, i moves to 3 and j to 2, and b against c decides.
bool NaturalLess(std::string_view a, std::string_view b) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t endA = i;
      std::size_t endB = j;
      while (endA < a.size() && isDigit(a[endA])) ++endA;
      while (endB < b.size() && isDigit(b[endB])) ++endB;
      // Leading zeros do not count; then the longer run is the larger number.
      std::size_t startA = i;
      std::size_t startB = j;
      while (startA + 1 < endA && a[startA] == '0') ++startA;
      while (startB + 1 < endB && b[startB] == '0') ++startB;
      const std::string_view numberA = a.substr(startA, endA - startA);
      const std::string_view numberB = b.substr(startB, endB - startB);
      // Runs are compared as text, so that no number is too long to handle: 9 comes before 10 by
      // its length, 12 before 15 by its digits. A run of zeros has kept its last one, so 000
      // equals 0.
      if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
      if (numberA != numberB) return numberA < numberB;
      i = endA;
      j = endB;
      continue;
    }
    // The cast is needed because tolower is undefined for a negative char other than EOF.
    const int lowerA = std::tolower(static_cast<unsigned char>(a[i]));
    const int lowerB = std::tolower(static_cast<unsigned char>(b[j]));
    if (lowerA != lowerB) return lowerA < lowerB;
    ++i;
    ++j;
  }
  // At least one name is used up here, and it comes first if the other goes on: walk before walk2.
  // With both used up, the raw bytes order names such as Walk and walk, so that only identical
  // names tie.
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;
}

Pictures CollectPictures(std::span<const fs::path> inputs, const PictureOptions& options) {
  Collected collected;
  // An alias, so that the problems found here and those added through collected land in one list,
  // in the order found.
  std::vector<std::string>& problems = collected.problems;
  if (const auto problem = assets::NameProblem(options.name)) {
    problems.push_back("the name \"" + options.name + "\": " + *problem);
  }
  if (const auto problem = assets::VersionProblem(options.version)) {
    problems.push_back("--animation-version: " + *problem);
  }
  if (options.delayMs && *options.delayMs > imageset::kMaxDelay)
    problems.push_back(DelayProblem("--delay", *options.delayMs));
  for (const std::uint32_t delay : options.delays) {
    if (delay > imageset::kMaxDelay) problems.push_back(DelayProblem("--delays", delay));
  }

  for (const fs::path& input : inputs) {
    if (collected.full) break;
    std::error_code error;
    // status follows links, so a link to a folder is read as a folder. A status that cannot be
    // read matches neither case below and goes to AddFile.
    const fs::file_status status = fs::status(input, error);
    if (status.type() == fs::file_type::not_found) {
      problems.push_back(input.string() + ": missing (no such file or folder)");
    } else if (status.type() == fs::file_type::directory) {
      if (IsAssetsFolder(input)) {
        problems.push_back(input.string() +
                           ": an assets folder (it holds config.json); pack it on its own");
      } else {
        AddFolder(input, options, collected);
      }
    } else {
      // A file named on the command line may be reached through a link, as with any tool.
      AddFile(input, input.string(), quillora::LinkRule::kFollow, options, collected);
    }
  }
  CheckSizes(collected.frames, problems);
  // Counted after the reading, since one animated file may bring many frames: a GIF of 12 needs 12
  // delays.
  if (!options.delays.empty() && options.delays.size() != collected.frames.size()) {
    const auto count = [](std::size_t n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    problems.push_back("--delays gives " + count(options.delays.size(), "delay", "delays") +
                       " for " + count(collected.frames.size(), "frame", "frames") +
                       " (one per frame, in order)");
  }
  // Said only if nothing else explains the lack, as when there are no inputs at all.
  if (collected.frames.empty() && problems.empty()) problems.emplace_back("no frames to pack");
  // Past this line there is at least one frame, all have one size, and delays is empty or has one
  // entry per frame; front() and delays[index] below rely on that.
  if (!problems.empty()) throw assets::AssetError(std::move(problems), "the pictures");

  Pictures pictures;
  pictures.notes = std::move(collected.notes);
  assets::AssetFiles& files = pictures.files;
  files.name = options.name;
  files.version = options.version;
  imageset::AnimationConfig config;
  config.MaxSize_W = collected.frames.front().width;
  config.MaxSize_H = collected.frames.front().height;
  for (std::size_t index = 0; index < collected.frames.size(); ++index) {
    Frame& frame = collected.frames[index];
    // With delays of 50 and 80, the second frame gets 80 whatever delayMs or its file says. With
    // neither option the file's own delay counts, and a still picture, which has none, gets 100.
    const std::uint32_t delay = !options.delays.empty() ? options.delays[index]
                                : options.delayMs       ? *options.delayMs
                                                        : frame.delayMs.value_or(kDefaultDelayMs);
    std::string key = std::to_string(index + 1) + ".png";
    // The key is copied here and moved away on the next line, so this order must stay: the config
    // entry and the file have to carry the same name.
    config.Frames.push_back({static_cast<std::int64_t>(index + 1), key, 0, 0, delay});
    files.frames.push_back({std::move(key), std::move(frame.png), std::move(frame.source)});
  }
  files.config = imageset::WriteAnimationConfigText(config);
  return pictures;
}

assets::AssetFolder ReadPackInputs(std::span<const fs::path> inputs, const PictureOptions& options,
                                   const assets::ReadOptions& readOptions) {
  if (inputs.size() == 1 && IsAssetsFolder(inputs.front()))
    return assets::ReadAssetFolder(inputs.front(), readOptions);
  Pictures pictures = CollectPictures(inputs, options);
  assets::AssetFolder folder = assets::CheckAssetFiles(pictures.files, readOptions, "the pictures");
  // Files passed over come first in the notes, ahead of those from the checks.
  folder.notes.insert(folder.notes.begin(), pictures.notes.begin(), pictures.notes.end());
  return folder;
}

}  // namespace quillora::packer
