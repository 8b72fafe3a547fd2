/*
 * Picks an importer from a file's leading bytes, and separately turns an imported animation into
 * asset files held in memory. ImportAnimation looks only at signatures and hands over the whole
 * file, leaving deeper checks to the importer. AssetFilesOf then takes such a result and builds
 * the frame list and the config text from it, without touching the disk.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "authoring/import/imported_animation.h"
#include "imageset/animation_config.h"

namespace quillora::authoring {
namespace {

bool StartsWith(std::span<const std::byte> file, std::size_t at, std::string_view text) {
  // Must come first: it makes the offset below valid, and an empty or short file simply does not
  // match.
  if (file.size() < at + text.size()) return false;
  return std::equal(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::byte b) {
                      return static_cast<unsigned char>(c) == std::to_integer<unsigned char>(b);
                    });
}

}  // namespace

ImportedAnimation ImportAnimation(std::span<const std::byte> file, const ImportLimits& limits) {
  if (StartsWith(file, 0, "GIF87a") || StartsWith(file, 0, "GIF89a"))
    return ImportGif(file, limits);
  // RIFF is a container for other formats too, so the type at byte 8 decides; the size field in
  // bytes 4 to 7 is skipped.
  if (StartsWith(file, 0, "RIFF") && StartsWith(file, 8, "WEBP")) return ImportWebp(file, limits);
  if (StartsWith(file, 0, "\x89PNG\r\n\x1a\n")) return ImportApng(file, limits);
  throw ImportError(
      "not an animated GIF, WebP or PNG file (its first bytes are none of their signatures)");
}

assets::AssetFiles AssetFilesOf(const ImportedAnimation& animation, std::string name,
                                std::string version) {
  assets::AssetFiles files;
  files.name = std::move(name);
  files.version = std::move(version);
  imageset::AnimationConfig config;
  config.MaxSize_W = animation.width;
  config.MaxSize_H = animation.height;
  for (std::size_t index = 0; index < animation.frames.size(); ++index) {
    std::string image = std::to_string(index + 1) + ".png";
    config.Frames.push_back(
        {static_cast<std::int64_t>(index + 1), image, 0, 0, animation.frames[index].delayMs});
    // The config entry above needs its own copy of the name, so the move has to come last.
    files.frames.push_back({std::move(image), animation.frames[index].png, {}});
  }
  files.config = imageset::WriteAnimationConfigText(config);
  return files;
}

}  // namespace quillora::authoring
