#pragma once
// What `quillora info` shows about a plug-in: its name, the version text, the animation
// description, per frame in showing order the bitmap's size and drawn-pixel box, and the
// identity that the file states about itself (module_identity.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin_format/module_identity.h"
#include "velmara/velmara.hpp"

namespace quillora::host {

class Plugin;
}  // namespace quillora::host
namespace quillora::plugin_format {
struct PluginFile;
}  // namespace quillora::plugin_format
namespace quillora::host {

// The smallest box holding every pixel with alpha above 0. Empty when none is drawn.
struct PixelBox {
  std::uint32_t minX = 0;
  std::uint32_t minY = 0;
  std::uint32_t maxX = 0;
  std::uint32_t maxY = 0;
  bool empty = true;

  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// rgba: width * height * 4 bytes, straight alpha, rows top-down.
[[nodiscard]] PixelBox DrawnPixelBox(const std::uint8_t* rgba, std::uint32_t width,
                                     std::uint32_t height);

struct FrameInfo {
  Velmara::FrameSpec frameSpec;
  std::uint32_t width = 0;  // of the frame's bitmap
  std::uint32_t height = 0;
  PixelBox drawn;  // pixels with alpha above 0
};

struct PluginInfo {
  std::filesystem::path path;
  std::string name;
  std::string version;
  Velmara::Animation animation;
  std::vector<FrameInfo> frames;  // showing order
  std::size_t bitmapCount = 0;
  std::optional<plugin_format::ModuleIdentity> identity;  // nullopt: the file carries none

  [[nodiscard]] std::int64_t TotalDuration() const noexcept { return animation.totalDelay; }
};

// Calls both exports of a loaded plug-in, reads the image set with its description as
// Velmara checks it and reads the file's identity (without the loader). Throws PluginError
// on any failure (with Velmara's status, e.g. DESCRIPTION_INVALID for a description that
// breaks a rule) and plugin_format::ModuleIdentityError for a damaged identity.
[[nodiscard]] PluginInfo ReadPluginInfo(const Plugin& plugin);

// The same from what the exports gave, called one at a time by the caller.
[[nodiscard]] PluginInfo ReadPluginInfo(const std::filesystem::path& path, std::string name,
                                        const Velmara::ImageSet& imageSet);

// The same from the file's bytes: the resources decoded through Velmara, nothing run.
// Throws plugin_format::PluginFileError as well.
[[nodiscard]] PluginInfo ReadPluginInfo(const plugin_format::PluginFile& file);

// The identity block of the text form ("identity ..." and one line per string), or a
// line saying there is none. Ends with a newline.
[[nodiscard]] std::string FormatIdentityText(
    const std::optional<plugin_format::ModuleIdentity>& identity);

// `quillora info --identity-only`: the file and its identity, read without loading it.
[[nodiscard]] std::string FormatIdentityOnlyText(
    const std::filesystem::path& path,
    const std::optional<plugin_format::ModuleIdentity>& identity);
[[nodiscard]] std::string FormatIdentityOnlyJson(
    const std::filesystem::path& path,
    const std::optional<plugin_format::ModuleIdentity>& identity);

// Human-readable form: a header block and one table row per frame. Ends with a newline.
[[nodiscard]] std::string FormatPluginInfoText(const PluginInfo& info);

// The stable JSON form for scripts (keys in plugin_info.cpp's comment). Ends with a newline.
[[nodiscard]] std::string FormatPluginInfoJson(const PluginInfo& info);

}  // namespace quillora::host
