#pragma once
// What a plug-in's resource area holds, taken apart into the files of an assets folder:
// the name text, and from the payload the version text, the animation description's
// stored text and each frame's stored PNG bytes. Nothing is converted: packing these
// files again gives the same area.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quillora::plugin_writer {

struct AreaFrame {
  std::string key;             // "1.png": a plain file name, checked
  std::vector<std::byte> png;  // the stored bytes
};

struct AreaContents {
  std::string name;
  std::string version;
  std::string config;             // config.json, byte for byte
  std::vector<AreaFrame> frames;  // stored order
};

// Decodes the area with the support library's limits. Throws (ResourceAreaError,
// LzmaError, StatusError, PluginFileError) naming what is wrong; a frame key that is
// not "<number>.png" is an error, so no key can name a path outside frames/.
[[nodiscard]] AreaContents ReadAreaContents(std::span<const std::byte> area);

}  // namespace quillora::plugin_writer
