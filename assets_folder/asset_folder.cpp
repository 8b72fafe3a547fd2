#include "assets_folder/asset_folder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/available_cores.h"
#include "assets_folder/animation_name.h"
#include "base/regular_file.h"
#include "png/frame_convert.h"
#include "imageset/image_set_error.h"
#include "png/png_decode.h"

namespace quillora::assets {
namespace {

namespace fs = std::filesystem;

// Source files of any real animation are far smaller; the cap keeps a stray large file
// from being read whole.
constexpr std::uintmax_t kMaxFileSize = 64u << 20;

// One problem as it stands; several under a line that counts them, one per line.
std::string ProblemsText(const std::vector<std::string>& problems, std::string_view subject) {
  if (problems.size() == 1) return problems.front();
  std::string text = std::to_string(problems.size()) + " problems in " + std::string(subject) +
                     ", nothing written:";
  for (const std::string& problem : problems) text += "\n  " + problem;
  return text;
}

// A frame before it is checked: its bytes, or where on disk to read them from (read by the
// converting threads, so that a large folder is never held twice).
struct SourceFrame {
  std::string key;
  std::string source;
  fs::path path;
  std::vector<std::byte> bytes;
};

// A folder's files as read, before any rule is checked; a file that could not be read is
// missing here and has its problem in the list already.
struct SourceFiles {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> config;
  std::optional<std::vector<SourceFrame>> frames;  // nullopt: frames/ itself is unusable
  std::optional<std::string> identity;             // nullopt: the folder has none
  std::vector<std::string> notes;
  std::vector<std::string> problems;
};

std::optional<std::string> ReadText(const fs::path& folder, std::string_view relative,
                                    std::vector<std::string>& problems) {
  try {
    const std::vector<std::byte> bytes = ReadRegularFile(folder / relative, kMaxFileSize);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (const FileRefused& refusal) {
    problems.push_back(std::string(relative) + ": " + refusal.what());
    return std::nullopt;
  }
}

std::optional<std::vector<SourceFrame>> ListFrameFiles(const fs::path& folder, SourceFiles& files) {
  const fs::path frames = folder / kFramesFolder;
  const std::string label(kFramesFolder);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(frames, error);
  if (status.type() == fs::file_type::not_found) {
    files.problems.push_back(label + ": missing (expected a folder of PNG files)");
    return std::nullopt;
  }
  if (status.type() != fs::file_type::directory) {
    files.problems.push_back(label + ": is not a folder (" + DescribeFileType(frames) +
                             "; expected a folder of PNG files)");
    return std::nullopt;
  }
  std::vector<SourceFrame> found;
  for (fs::directory_iterator entry(frames, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string key = entry->path().filename().string();
    if (IsFolderLitter(key)) {
      files.notes.push_back(label + "/" + key + ": skipped (not a frame)");
      continue;
    }
    // The entry's own type: a link is refused here, whatever it points at.
    std::error_code typeError;
    if (!entry->is_symlink(typeError) && entry->is_regular_file(typeError)) {
      found.push_back({key, label + "/" + key, entry->path(), {}});
    } else {
      files.problems.push_back(label + "/" + key + ": is not a regular file (" +
                               DescribeFileType(entry->path()) + "; expected a PNG file)");
    }
  }
  if (error) {
    files.problems.push_back(label + ": cannot be listed: " + error.message());
    return std::nullopt;
  }
  // Ordinal order, as the "bitmaps" dictionary holds them.
  std::sort(found.begin(), found.end(),
            [](const SourceFrame& a, const SourceFrame& b) { return a.key < b.key; });
  return found;
}

SourceFiles ReadSourceFiles(const fs::path& folder) {
  SourceFiles files;
  files.name = ReadText(folder, kNameFile, files.problems);
  files.version = ReadText(folder, kVersionFile, files.problems);
  files.config = ReadText(folder, kConfigFile, files.problems);
  files.frames = ListFrameFiles(folder, files);
  const std::string_view identity = plugin_format::kIdentityFileName;
  std::error_code error;
  if (fs::symlink_status(folder / identity, error).type() != fs::file_type::not_found) {
    files.identity = ReadText(folder, identity, files.problems);
  }
  return files;
}

// The description on its own (numbering, image names, size), every problem at once, so
// that its own faults are reported against config.json before it is compared with the
// files in frames/.
std::optional<imageset::AnimationConfig> CheckConfig(const std::string& text,
                                                     std::vector<std::string>& problems,
                                                     imageset::AnimationConfig& partial) {
  std::vector<std::string> found;
  std::optional<imageset::AnimationConfig> config =
      imageset::ReadAnimationConfig(text, found, &partial);
  if (config) {
    std::vector<std::string> namedImages;
    for (const imageset::FrameSpec& frame : config->Frames) namedImages.push_back(frame.Image);
    imageset::FindAnimationConfigProblems(*config, namedImages, found);
  }
  for (const std::string& problem : found)
    problems.push_back(std::string(kConfigFile) + ": " + problem);
  if (!found.empty()) return std::nullopt;
  return config;
}

std::string FrameLabel(const SourceFrame& frame) {
  return frame.source.empty() ? std::string(kFramesFolder) + "/" + frame.key : frame.source;
}

// Names the file for the two ways frames and description can disagree; the description's
// own rules (numbering, image names) are checked by CheckConfig.
void CheckFramesMatchConfig(const imageset::AnimationConfig& config,
                            const std::vector<SourceFrame>& frames,
                            std::vector<std::string>& problems) {
  const auto has = [&](const std::string& key) {
    return std::any_of(frames.begin(), frames.end(),
                       [&](const SourceFrame& frame) { return frame.key == key; });
  };
  for (const imageset::FrameSpec& frame : config.Frames) {
    if (!has(frame.Image)) {
      problems.push_back(std::string(kFramesFolder) + "/" + frame.Image +
                         ": missing, named by frame " + std::to_string(frame.Frame) +
                         " of config.json (expected a PNG file)");
    }
  }
  for (const SourceFrame& frame : frames) {
    const bool named =
        std::any_of(config.Frames.begin(), config.Frames.end(),
                    [&](const imageset::FrameSpec& shown) { return shown.Image == frame.key; });
    if (!named) {
      problems.push_back(
          FrameLabel(frame) +
          ": not named by any frame of config.json (expected only the frames' images)");
    }
  }
}

// Reads and converts one frame. Without a usable description the size is unknown, and the
// file is only checked as a PNG of its own size.
FrameFile ConvertFrame(const SourceFrame& source,
                       const std::optional<imageset::AnimationConfig>& config,
                       const png::PngLimits& limits, std::vector<std::string>& problems) {
  const std::string label = FrameLabel(source);
  try {
    std::vector<std::byte> read;
    if (!source.path.empty()) read = ReadRegularFile(source.path, kMaxFileSize);
    const std::vector<std::byte>& bytes = source.path.empty() ? source.bytes : read;
    if (!config) {
      (void)png::DecodeAnyPng(bytes, limits);
      return {source.key, {}, {}, label};
    }
    png::FrameConversion conversion =
        png::ConvertToFramePng(bytes, static_cast<std::uint32_t>(config->MaxSize_W),
                               static_cast<std::uint32_t>(config->MaxSize_H), limits);
    return {source.key, std::move(conversion.png), std::move(conversion.change), label};
  } catch (const FileRefused& refusal) {
    problems.push_back(label + ": " + refusal.what());
  } catch (const std::exception& error) {  // damaged files, and running out of memory on one
    problems.push_back(label + ": " + error.what());
  }
  return {source.key, {}, {}, label};
}

// Converts every frame, spread over the threads asked for. Each result lands in its own
// slot, so the output does not depend on which thread took which frame.
std::vector<FrameFile> ConvertFrames(const std::vector<SourceFrame>& sources,
                                     const std::optional<imageset::AnimationConfig>& config,
                                     const ReadOptions& options, bool tellEach,
                                     std::vector<std::string>& problems) {
  std::vector<FrameFile> frames(sources.size());
  std::vector<std::vector<std::string>> frameProblems(sources.size());
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex progressMutex;
  const auto work = [&] {
    for (std::size_t index = next++; index < sources.size(); index = next++) {
      frames[index] = ConvertFrame(sources[index], config, options.limits, frameProblems[index]);
      const bool tell = tellEach && frameProblems[index].empty();
      if (options.framesConverted || tell) {
        const std::lock_guard lock(progressMutex);
        if (tell) options.frameConverted(index, frames[index]);
        if (options.framesConverted) options.framesConverted(++done, sources.size());
      }
    }
  };
  const unsigned cores = AvailableCores();
  const std::size_t threads =
      std::min<std::size_t>(options.threads != 0 ? options.threads : cores, sources.size());
  std::vector<std::jthread> pool;
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  pool.clear();  // joins
  for (const auto& found : frameProblems)
    problems.insert(problems.end(), found.begin(), found.end());
  return frames;
}

AssetFolder CheckSourceFiles(SourceFiles files, const ReadOptions& options,
                             std::string_view subject) {
  AssetFolder assets;
  std::vector<std::string>& problems = files.problems;
  if (files.name) {
    if (const auto problem = NameProblem(*files.name))
      problems.push_back(std::string(kNameFile) + ": " + *problem);
    assets.name = *files.name;
  }
  if (files.version) {
    if (const auto problem = VersionProblem(*files.version)) {
      problems.push_back(std::string(kVersionFile) + ": " + *problem);
    }
    assets.version = *files.version;
  }
  assets.maker = plugin_format::DefaultMakerTexts();
  if (files.identity) {
    try {
      assets.maker =
          plugin_format::ParseIdentityFile(*files.identity, plugin_format::kIdentityFileName);
    } catch (const plugin_format::IdentityError& error) {
      problems.emplace_back(error.what());
    }
  }
  std::optional<imageset::AnimationConfig> config;
  imageset::AnimationConfig partial;  // what a broken description still says
  if (files.config) config = CheckConfig(*files.config, problems, partial);
  if (files.frames) {
    if (config) {
      CheckFramesMatchConfig(*config, *files.frames, problems);
    } else if (files.config) {
      // The frames it could still name are compared too: one run shows every problem.
      std::erase_if(partial.Frames,
                    [](const imageset::FrameSpec& frame) { return frame.Image.empty(); });
      if (!partial.Frames.empty()) CheckFramesMatchConfig(partial, *files.frames, problems);
    }
    // Whoever starts on the frames as they come is told only when nothing but a frame's
    // own contents can still be wrong.
    const bool tellEach =
        problems.empty() && config && options.conversionStarting && options.frameConverted;
    if (tellEach) {
      AssetFolder checked = assets;
      checked.config = *config;
      checked.notes = files.notes;
      for (const SourceFrame& frame : *files.frames)
        checked.frames.push_back({frame.key, {}, {}, FrameLabel(frame)});
      options.conversionStarting(checked);
    }
    assets.frames = ConvertFrames(*files.frames, config, options, tellEach, problems);
  }
  if (!problems.empty()) throw AssetError(std::move(problems), subject);
  assets.config = std::move(*config);
  assets.notes = std::move(files.notes);
  return assets;
}

}  // namespace

AssetError::AssetError(std::vector<std::string> problems, std::string_view subject)
    : std::runtime_error(ProblemsText(problems, subject)), problems_(std::move(problems)) {}

std::optional<std::string> VersionProblem(std::string_view version) {
  const std::string rule =
      "\"" + std::string(version) + "\" is not a version: expected " + std::string(kVersionForm);
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(version.find('.', start), version.size());
    const std::string_view part = version.substr(start, end - start);
    const bool digits =
        !part.empty() && part.size() <= 5 &&
        std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoul(std::string(part)) > 65535) return rule;
    ++parts;
    if (end == version.size()) break;
    start = end + 1;
  }
  if (parts != 4) return rule;
  return std::nullopt;
}

bool IsFolderLitter(std::string_view fileName) {
  if (fileName.empty() || fileName.front() == '.')
    return true;  // .DS_Store, ._x.png, editors' swap files
  std::string lower(fileName);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lower == "thumbs.db" || lower == "ehthumbs.db" || lower == "desktop.ini";
}

AssetFolder ReadAssetFolder(const fs::path& folder, const ReadOptions& options) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (status.type() == fs::file_type::not_found)
    throw AssetError({folder.string() + ": missing (no such folder)"});
  if (status.type() != fs::file_type::directory) {
    throw AssetError({folder.string() + ": is not a folder (" + DescribeFileType(folder) + ")"});
  }
  return CheckSourceFiles(ReadSourceFiles(folder), options, "the assets folder");
}

AssetFolder CheckAssetFiles(const AssetFiles& files, const ReadOptions& options,
                            std::string_view subject) {
  SourceFiles source;
  source.name = files.name;
  source.version = files.version;
  source.config = files.config;
  source.identity = files.identity;
  source.frames.emplace();
  for (const AssetFrame& frame : files.frames)
    source.frames->push_back({frame.key, frame.source, {}, frame.png});
  std::sort(source.frames->begin(), source.frames->end(),
            [](const SourceFrame& a, const SourceFrame& b) { return a.key < b.key; });
  return CheckSourceFiles(std::move(source), options, subject);
}

std::vector<std::string> DescribeConversions(const AssetFolder& assets) {
  // For each kind of change, the frames (counted from 0 in frame order) converted so.
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::size_t>> kinds;
  std::vector<const FrameFile*> inOrder;
  for (const imageset::FrameSpec& frameSpec : assets.config.Frames) {
    const auto frame =
        std::find_if(assets.frames.begin(), assets.frames.end(),
                     [&](const FrameFile& file) { return file.key == frameSpec.Image; });
    inOrder.push_back(frame == assets.frames.end() ? nullptr : &*frame);
    if (frame == assets.frames.end() || frame->change.empty()) continue;
    auto& indices = kinds[frame->change];
    if (indices.empty()) order.push_back(frame->change);
    indices.push_back(inOrder.size() - 1);
  }
  const auto label = [&](std::size_t index) {
    const FrameFile& frame = *inOrder[index];
    return frame.source.empty() ? std::string(kFramesFolder) + "/" + frame.key : frame.source;
  };
  // The second name of a run drops the folder the first already says.
  const auto shortened = [](const std::string& first, const std::string& last) {
    const std::size_t slash = first.rfind('/');
    if (slash != std::string::npos && last.compare(0, slash + 1, first, 0, slash + 1) == 0) {
      return last.substr(slash + 1);
    }
    return last;
  };
  std::vector<std::string> lines;
  for (const std::string& change : order) {
    const std::vector<std::size_t>& indices = kinds[change];
    std::vector<std::string> runs;
    std::string base;  // the first name, whose folder later names leave out
    for (std::size_t at = 0; at < indices.size();) {
      std::size_t end = at;
      while (end + 1 < indices.size() && indices[end + 1] == indices[end] + 1) ++end;
      const std::string first = label(indices[at]);
      if (base.empty()) base = first;
      runs.push_back(runs.empty() ? first : shortened(base, first));
      if (end == at + 1) runs.push_back(shortened(base, label(indices[end])));  // two: named apart
      if (end > at + 1) runs.back() += " to " + shortened(base, label(indices[end]));
      at = end + 1;
    }
    std::string names;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      names += (i == 0 ? "" : i + 1 == runs.size() ? " and " : ", ") + runs[i];
    }
    const std::size_t count = indices.size();
    lines.push_back(names + " (" + std::to_string(count) + (count == 1 ? " frame" : " frames") +
                    "): " + change);
  }
  return lines;
}

}  // namespace quillora::assets
