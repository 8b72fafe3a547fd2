#pragma once
// What the benchmarks read, prepared once per run: the payload as the plug-in embeds it,
// the record stream inside it, the frames' PNG files as the stream carries them, and the
// plug-in itself, loaded as a host loads it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quillora/plugin_abi.h"

namespace quillora::bench {

struct Inputs {
  std::vector<std::byte> payload;
  std::vector<std::byte> stream;
  std::vector<std::vector<std::byte>> pngs;
  std::size_t pixelBytes = 0;  // of all frames, 4 bytes a pixel
  [[nodiscard]] std::size_t PngBytes() const;
};

[[nodiscard]] const Inputs& GetInputs();

// The plug-in's GetImages, from a dlopen of the plug-in folder's file.
[[nodiscard]] QuilloraGetImagesFn GetImagesExport();

[[nodiscard]] std::vector<std::byte> ReadFile(const std::string& path);

}  // namespace quillora::bench
