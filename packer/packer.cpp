#include "packer/packer.h"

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
  imageSet.Add(std::string(imageset::kConfigKey), imageset::WriteAnimationConfigText(assets.config));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  return imageSet;
}

// Loads the payload the way every host will, through Velmara with its default limits
// (the memory budget of the whole decode above all, which no single file shows), and
// checks its description; Velmara's own words are the refusal.
void CheckLoads(const std::vector<std::byte>& payload) {
  const std::string name(plugin_format::kPayloadResourceName);
  intptr_t handle = 0;
  if (Velmara_DecodeImageSet(name.c_str(), reinterpret_cast<const uint8_t*>(payload.data()),
                             payload.size(), nullptr, nullptr, nullptr, &handle) != VELMARA_OK) {
    throw std::runtime_error(std::string("the packed payload would not load: ") +
                             Velmara_LastError());
  }
  VelmaraAnimation animation{};
  animation.size = sizeof animation;
  const bool described = Velmara_ImageSetAnimation(handle, &animation) == VELMARA_OK;
  const std::string why = described ? "" : Velmara_LastError();
  (void)Velmara_HandleFree(handle);
  if (!described) throw std::runtime_error("the packed description would not load: " + why);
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

  // The container is what every plug-in call decodes; a round trip here turns an encoder
  // fault into a build failure instead of a broken plug-in.
  resources::LzmaDecodeLimits limits;
  limits.maxUncompressedSize = stream.size();
  if (resources::DecodeLzmaAlone(packed.payload, limits) != stream) {
    throw std::runtime_error("the payload container does not decode to the stream written");
  }

  CheckLoads(packed.payload);

  const std::array<std::span<const std::byte>, 2> contents = {packed.payload, packed.name};
  packed.area = resources::WriteResourceArea(contents);
  return packed;
}

}  // namespace quillora::packer
