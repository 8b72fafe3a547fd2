#pragma once
// What `quillora info` shows about a plug-in: its name, the version text, the animation
// description, per frame in showing order the bitmap's size and drawn-pixel box, and the
// identity that the file states about itself (module_identity.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/animation_config.h"
#include "host/image_set_reader.h"
#include "host/module_identity.h"

namespace quillora::host {

class Plugin;
struct PluginFile;

struct FrameInfo {
  FrameSpec frameSpec;
  std::uint32_t width = 0;   // of the frame's bitmap
  std::uint32_t height = 0;
  PixelBox drawn;            // pixels with alpha above 0
};

struct PluginInfo {
  std::filesystem::path path;
  std::string name;
  std::string version;
  AnimationConfig config;
  std::vector<FrameInfo> frames;  // showing order
  std::size_t bitmapCount = 0;
  std::optional<ModuleIdentity> identity;  // nullopt: the file carries none

  [[nodiscard]] std::int64_t TotalDuration() const noexcept { return config.TotalDuration(); }
};

// Calls both exports of a loaded plug-in, reads the image set and reads the file's identity
// (without the loader). Throws PluginError on any failure, including a frame whose image
// names no bitmap, and ModuleIdentityError for a damaged identity.
[[nodiscard]] PluginInfo ReadPluginInfo(const Plugin& plugin);

// The same from the file's bytes: the resources decoded through Velmara, nothing run.
// Throws PluginFileError as well.
[[nodiscard]] PluginInfo ReadPluginInfo(const PluginFile& file);

// The identity block of the text form ("identity ..." and one line per string), or a
// line saying there is none. Ends with a newline.
[[nodiscard]] std::string FormatIdentityText(const std::optional<ModuleIdentity>& identity);

// `quillora info --identity-only`: the file and its identity, read without loading it.
[[nodiscard]] std::string FormatIdentityOnlyText(const std::filesystem::path& path,
                                                 const std::optional<ModuleIdentity>& identity);
[[nodiscard]] std::string FormatIdentityOnlyJson(const std::filesystem::path& path,
                                                 const std::optional<ModuleIdentity>& identity);

// Human-readable form: a header block and one table row per frame. Ends with a newline.
[[nodiscard]] std::string FormatPluginInfoText(const PluginInfo& info);

// The stable JSON form for scripts (keys in plugin_info.cpp's comment). Ends with a newline.
[[nodiscard]] std::string FormatPluginInfoJson(const PluginInfo& info);

// 2070 -> "2,070".
[[nodiscard]] std::string WithThousands(std::int64_t value);

}  // namespace quillora::host
