#include "packer/packer.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <string>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"
#include "resources/resource_area.h"
#include "plugin_format/format_names.h"
#include "velmara/velmara.h"

namespace quillora::packer {
namespace {

std::vector<std::byte> Bytes(const std::string& text) {
  const auto* first = reinterpret_cast<const std::byte*>(text.data());
  return {first, first + text.size()};
}

imageset::ImageSet BuildImageSet(const assets::AssetFolder& assets) {
  imageset::BitmapDictionary bitmaps;
  for (const assets::FrameFile& frame : assets.frames) {
    imageset::Bitmap bitmap;
    bitmap.width = static_cast<std::uint32_t>(assets.config.MaxSize_W);
    bitmap.height = static_cast<std::uint32_t>(assets.config.MaxSize_H);
    bitmap.png = frame.png;
    bitmaps.Add(frame.key, std::move(bitmap));
  }
  imageset::ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), assets.version);
  imageSet.Add(std::string(imageset::kConfigKey),
               imageset::WriteAnimationConfigText(assets.config));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  return imageSet;
}

// Loads the payload the way every host will, through Velmara with its default limits
// (the memory budget of the whole decode above all, which no single file shows), checks
// its description, and compares every value it gives back with the image set packed:
// the one decode of the result, which turns an encoder fault into a refusal instead of a
// broken plug-in. Velmara's own words are the refusal.
void CheckLoads(const std::vector<std::byte>& payload, const assets::AssetFolder& assets) {
  const std::string name(plugin_format::kPayloadResourceName);
  intptr_t handle = 0;
  if (Velmara_DecodeImageSet(name.c_str(), reinterpret_cast<const uint8_t*>(payload.data()),
                             payload.size(), nullptr, nullptr, nullptr, &handle) != VELMARA_OK) {
    throw std::runtime_error(std::string("the packed payload would not load: ") +
                             Velmara_LastError());
  }
  struct Freed {
    intptr_t handle;
    ~Freed() { (void)Velmara_HandleFree(handle); }
  } freed{handle};
  VelmaraAnimation animation{};
  animation.size = sizeof animation;
  if (Velmara_ImageSetAnimation(handle, &animation) != VELMARA_OK) {
    throw std::runtime_error(std::string("the packed description would not load: ") +
                             Velmara_LastError());
  }
  const auto differs = [](const char* what) {
    return std::runtime_error(std::string("the payload does not decode to what was packed: ") +
                              what);
  };
  const auto text = [&](std::string_view key) {
    int32_t found = 0;
    std::size_t index = 0;
    const char* bytes = nullptr;
    std::size_t length = 0;
    if (Velmara_ImageSetFindEntry(handle, key.data(), key.size(), &found, &index) != VELMARA_OK ||
        found == 0 || Velmara_ImageSetString(handle, index, &bytes, &length) != VELMARA_OK) {
      throw differs("an entry is missing");
    }
    return std::string_view(bytes, length);
  };
  if (text(imageset::kVersionKey) != assets.version) throw differs("the version");
  if (text(imageset::kConfigKey) != imageset::WriteAnimationConfigText(assets.config))
    throw differs("the description");
  int32_t found = 0;
  std::size_t bitmaps = 0;
  std::size_t count = 0;
  if (Velmara_ImageSetFindEntry(handle, imageset::kBitmapsKey.data(), imageset::kBitmapsKey.size(),
                                &found, &bitmaps) != VELMARA_OK ||
      found == 0 || Velmara_ImageSetBitmapCount(handle, bitmaps, &count) != VELMARA_OK ||
      count != assets.frames.size()) {
    throw differs("the frames");
  }
  for (std::size_t index = 0; index < count; ++index) {
    VelmaraBitmap bitmap{};
    bitmap.size = sizeof bitmap;
    const assets::FrameFile& frame = assets.frames[index];
    if (Velmara_ImageSetBitmap(handle, bitmaps, index, &bitmap) != VELMARA_OK ||
        std::string_view(bitmap.key, bitmap.keyLength) != frame.key ||
        bitmap.pngSize != frame.png.size() ||
        !std::equal(frame.png.begin(), frame.png.end(),
                    reinterpret_cast<const std::byte*>(bitmap.png))) {
      throw differs("a frame");
    }
  }
}

}  // namespace

PackedResources Pack(const assets::AssetFolder& assets, const PackOptions& options) {
  PackedResources packed;
  packed.stream = imageset::EncodeImageSet(BuildImageSet(assets));
  const std::vector<std::byte>& stream = packed.stream;
  // Refused before the slow compression, with the words a decode would use.
  try {
    resources::CheckStreamSize(stream.size());
  } catch (const resources::ContainerError& error) {
    throw std::runtime_error(std::string("the record stream: ") + error.what());
  }
  resources::LzmaEncodeProgress progress;
  if (options.bytesCompressed) {
    progress = [&](std::uint64_t done) { options.bytesCompressed(done, stream.size()); };
  }
  packed.payload = resources::EncodeLzmaAlone(stream, progress);
  packed.name = Bytes(assets.name);

  CheckLoads(packed.payload, assets);

  const std::array<std::span<const std::byte>, 2> contents = {packed.payload, packed.name};
  packed.area = resources::WriteResourceArea(contents);
  return packed;
}

}  // namespace quillora::packer
