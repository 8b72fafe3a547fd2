/*
 * Lays an imported animation out on disk as numbered PNGs beside three small text files, and
 * cleans up names for such folders. WriteAssetFiles goes through the frames once, writing each PNG
 * and adding its config entry together, so config.json can only follow the last image. It stores
 * the name exactly as given: a caller that wants it cleaned passes it through
 * SanitiseAnimationName first.
 */
#include "authoring/import/asset_writer.h"

#include <fstream>
#include <stdexcept>

#include "imageset/animation_config.h"

namespace quillora::authoring {
namespace {

constexpr std::size_t kMaxNameLength = 64;

// Stream errors stick, so the one test at the end catches a failed open, write or close. It comes
// after close because buffered bytes may reach the disk only then.
void WriteFile(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  if (!stream) throw std::runtime_error(path.string() + ": cannot be written");
}

void WriteText(const std::filesystem::path& path, std::string_view text) {
  WriteFile(path, std::as_bytes(std::span<const char>(text.data(), text.size())));
}

}  // namespace

std::string SanitiseAnimationName(std::string_view name) {
  std::string result;
  for (const char c : name.substr(0, kMaxNameLength)) {
    // std::isalnum is undefined for negative char values, hence the unsigned copy. Bytes from 0x80
    // up are refused whatever the locale, so a two-byte UTF-8 letter becomes "__".
    const auto u = static_cast<unsigned char>(c);
    const bool allowed = (u < 0x80 && std::isalnum(u) != 0) || c == '_' || c == '-' || c == '.';
    result.push_back(allowed ? c : '_');
  }
  if (!result.empty() && result.front() == '.') result.front() = '_';
  return result.empty() ? "Animation" : result;
}

void WriteAssetFiles(const ImportedAnimation& animation, const std::string& name, const std::string& version,
                     const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "frames");
  imageset::AnimationConfig config;
  config.MaxSize_W = animation.width;
  config.MaxSize_H = animation.height;
  for (std::size_t index = 0; index < animation.frames.size(); ++index) {
    const std::string image = std::to_string(index + 1) + ".png";
    config.Frames.push_back({static_cast<std::int64_t>(index + 1), image, 0, 0, animation.frames[index].delayMs});
    WriteFile(folder / "frames" / image, animation.frames[index].png);
  }
  WriteText(folder / "config.json", imageset::WriteAnimationConfigText(config));
  WriteText(folder / "name.txt", name);
  WriteText(folder / "version.txt", version);
}

}  // namespace quillora::authoring
