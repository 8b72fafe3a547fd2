#include "bench/noisy_payload.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "bench/bench_inputs.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "png/frame_png.h"
#include "resources/lzma_alone.h"

namespace quillora::bench {
namespace {

// Quicker than the packer's level 9 on tens of megabytes; the decoder reads any level.
constexpr int kGeneratedLevel = 1;

std::vector<std::byte> Make(std::size_t count) {
  const Inputs& inputs = GetInputs();
  std::vector<png::DecodedFrame> bases;
  for (const auto& png : inputs.pngs) bases.push_back(png::DecodeFramePng(png));

  std::vector<std::string> keys;
  for (std::size_t i = 1; i <= count; ++i) keys.push_back(std::to_string(i) + ".png");
  std::sort(keys.begin(), keys.end());  // ordinal order, as stored

  imageset::BitmapDictionary bitmaps;
  std::uint32_t state = 12345;
  for (std::size_t k = 0; k < count; ++k) {
    const png::DecodedFrame& base = bases[k % bases.size()];
    std::vector<std::uint8_t> rgba(base.rgba.begin(), base.rgba.end());
    // About one drawn pixel in 128 gets a little noise in its colour: enough that no two
    // frames are alike, little enough that 1,000 of them stay within the default stream
    // limit (one in 32 made 26.9 MB of stream, over its 24 MiB).
    for (std::size_t at = 0; at < rgba.size(); at += 4) {
      state = state * 1664525u + 1013904223u;
      if (rgba[at + 3] == 0 || (state >> 25) != 0) continue;
      for (std::size_t channel = 0; channel < 3; ++channel) {
        rgba[at + channel] =
            static_cast<std::uint8_t>(rgba[at + channel] ^ ((state >> (8 * channel)) & 7));
      }
    }
    imageset::Bitmap bitmap;
    bitmap.width = base.width;
    bitmap.height = base.height;
    bitmap.png = png::WriteFramePng(rgba, base.width, base.height);
    bitmaps.Add(keys[k], std::move(bitmap));
  }
  imageset::ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), std::string("1.0.4.0"));
  imageSet.Add(std::string(imageset::kConfigKey), std::string("{}"));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  return resources::EncodeLzmaAlone(imageset::EncodeImageSet(imageSet), {}, kGeneratedLevel);
}

}  // namespace

const std::vector<std::byte>& NoisyPayload(std::size_t frames) {
  static std::mutex mutex;
  static std::map<std::size_t, std::vector<std::byte>> made;
  const std::lock_guard lock(mutex);
  auto found = made.find(frames);
  if (found == made.end()) found = made.emplace(frames, Make(frames)).first;
  return found->second;
}

}  // namespace quillora::bench
