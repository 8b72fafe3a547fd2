/*
 * Turns an asset folder into packed bytes: the frames, the version and the animation configuration
 * become one image set, its encoded stream is compressed into an LZMA container, and that
 * container and the folder's name become the contents of a resource area. Pack keeps each stage in
 * its result and decodes the container again before it writes the area, so a container that fails
 * the comparison reaches no caller.
 */
#include "tools/pack/packer.h"

#include <array>
#include <span>
#include <stdexcept>
#include <string>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"
#include "resources/resource_area.h"

namespace quillora::pack {
namespace {

std::vector<std::byte> Bytes(const std::string& text) {
  const auto* first = reinterpret_cast<const std::byte*>(text.data());
  // The pointer pair picks the vector's range constructor, so the characters are copied without a
  // terminating NUL; empty text gives an empty vector.
  return {first, first + text.size()};
}

imageset::ImageSet BuildImageSet(const AssetFolder& assets) {
  imageset::BitmapDictionary bitmaps;
  for (const FrameFile& frame : assets.frames) {
    imageset::Bitmap bitmap;
    // Both sizes come from the shared configuration, not from the PNG, so every frame gets the
    // same pair.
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

}  // namespace

PackedResources Pack(const AssetFolder& assets, const PackOptions& options) {
  PackedResources packed;
  packed.stream = imageset::EncodeImageSet(BuildImageSet(assets));
  const std::vector<std::byte>& stream = packed.stream;
  resources::LzmaEncodeProgress progress;
  if (options.bytesCompressed) {
    progress = [&](std::uint64_t done) { options.bytesCompressed(done, stream.size()); };
  }
  packed.payload = resources::EncodeLzmaAlone(stream, progress);
  packed.name = Bytes(assets.name);

  // The container is what every plug-in call decodes; a round trip here turns an encoder
  // fault into a build failure instead of a broken plug-in.
  resources::LzmaDecodeLimits limits;
  // The right size is known here and serves as the limit: longer output is over it before the
  // comparison.
  limits.maxUncompressedSize = stream.size();
  if (resources::DecodeLzmaAlone(packed.payload, limits) != stream) {
    throw std::runtime_error("the payload container does not decode to the stream written");
  }

  const std::array<std::span<const std::byte>, 2> contents = {packed.payload, packed.name};
  packed.area = resources::WriteResourceArea(contents);
  return packed;
}

}  // namespace quillora::pack
