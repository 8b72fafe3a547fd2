#pragma once
// Reads a plug-in file's animation into an Animation: the name, the version, the canvas
// and the frames in showing order with their bitmaps copied out of the image set. The
// file is read from its bytes (.so or .dll, on either system) and never loaded or run.

#include <filesystem>

#include "host/export/animation.h"

namespace quillora::host {

// The largest canvas the exporters and the player compose on: 16,384 pixels a side and
// 64 Mi pixels in all (256 MiB of RGBA).
inline constexpr std::uint32_t kMaxCanvasSide = 16'384;
inline constexpr std::uint64_t kMaxCanvasPixels = std::uint64_t{64} << 20;

// Throws plugin_format::PluginFileError when the file cannot be read or its resources do not
// decode, PluginError when its description breaks a rule or the canvas is past the limits above.
[[nodiscard]] Animation ReadAnimation(const std::filesystem::path& pluginPath);

}  // namespace quillora::host
