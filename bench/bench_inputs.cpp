/*
 * Loads the benchmark's data and the plug-in on first use and keeps both until the process ends.
 * GetInputs reads the payload, decompresses it to the record stream, decodes that to an image set
 * and gathers the PNG files and pixel sizes from its bitmaps. GetImagesExport resolves one
 * function from the plug-in. Failures are thrown as exceptions.
 */
#include "bench/bench_inputs.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <variant>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"

namespace quillora::bench {
namespace {

// GetInputs refuses a payload with another count, since the benchmark names and ratios speak of 14
// frames.
constexpr std::size_t kExpectedFrames = 14;

}  // namespace

std::size_t Inputs::PngBytes() const {
  std::size_t total = 0;
  for (const auto& png : pngs) total += png.size();
  return total;
}

std::vector<std::byte> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::vector<char> chars((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  const auto* bytes = reinterpret_cast<const std::byte*>(chars.data());
  return {bytes, bytes + chars.size()};
}

// A throw leaves the static unset, so the next call tries again from the start.
const Inputs& GetInputs() {
  static const Inputs inputs = [] {
    Inputs loaded;
    loaded.payload = ReadFile(std::string(QUILLORA_BENCH_RESOURCES) + "/DllTemplate.Images.lzma");
    loaded.stream = resources::DecodeLzmaAlone(loaded.payload);
    const imageset::ImageSet imageSet = imageset::DecodeImageSet(loaded.stream);
    const auto* bitmaps = imageSet.Find(imageset::kBitmapsKey);
    if (bitmaps == nullptr || !std::holds_alternative<imageset::BitmapDictionary>(*bitmaps)) {
      throw std::runtime_error("the payload's image set has no bitmaps entry");
    }
    for (const auto& [key, bitmap] : std::get<imageset::BitmapDictionary>(*bitmaps)) {
      // Copies the bytes, because imageSet is destroyed when the lambda returns while loaded lives
      // on.
      loaded.pngs.emplace_back(bitmap.png.begin(), bitmap.png.end());
      loaded.pixelBytes += bitmap.rgba.size();
    }
    if (loaded.pngs.size() != kExpectedFrames) {
      throw std::runtime_error("the payload holds " + std::to_string(loaded.pngs.size()) +
                               " frames, expected " + std::to_string(kExpectedFrames));
    }
    return loaded;
  }();
  return inputs;
}

QuilloraGetImagesFn GetImagesExport() {
  // Loaded once for the whole run: loading is not what is measured.
  static const QuilloraGetImagesFn getImages = [] {
    // RTLD_NOW resolves the symbols during loading, so the first measured call does not pay for
    // it. The module is never closed, which keeps the returned pointer valid.
    void* module = dlopen(QUILLORA_BENCH_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error(dlerror());
    auto* found = reinterpret_cast<QuilloraGetImagesFn>(dlsym(module, QUILLORA_PLUGIN_GET_IMAGES));
    if (found == nullptr) throw std::runtime_error(dlerror());
    return found;
  }();
  return getImages;
}

}  // namespace quillora::bench
