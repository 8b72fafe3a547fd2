#pragma once
// What `quillora info` shows about a plug-in: its name, the version text, the animation
// description and, per frame in showing order, the bitmap's size and drawn-pixel box.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/animation_config.h"
#include "host/image_set_reader.h"

namespace quillora::host {

class Plugin;

struct FrameInfo {
  FrameSpec spec;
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

  [[nodiscard]] std::int64_t TotalDuration() const noexcept { return config.TotalDuration(); }
};

// Calls both exports and reads the image set. Throws PluginError on any failure,
// including a frame whose image names no bitmap.
[[nodiscard]] PluginInfo ReadPluginInfo(const Plugin& plugin);

// Human-readable form: a header block and one table row per frame. Ends with a newline.
[[nodiscard]] std::string FormatPluginInfoText(const PluginInfo& info);

// The stable JSON form for scripts (keys in plugin_info.cpp's comment). Ends with a newline.
[[nodiscard]] std::string FormatPluginInfoJson(const PluginInfo& info);

// 2070 -> "2,070".
[[nodiscard]] std::string WithThousands(std::int64_t value);

}  // namespace quillora::host
