/*
 * Turns a resource area back into asset files. The name is copied straight from its resource; the
 * payload is decompressed, then decoded into an image set that yields the version, the config and
 * the frames. A missing resource, an entry that is absent or of the wrong type, or a bad frame key
 * throws, so a partly filled result is never returned.
 */
#include "packer/area_contents.h"

#include <string_view>
#include <variant>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "plugin_format/plugin_file_error.h"
#include "resources/lzma_alone.h"
#include "resources/resource_area.h"
#include "plugin_format/format_names.h"

namespace quillora::packer {
namespace {

using plugin_format::PluginFileError;

std::span<const std::byte> Resource(std::span<const std::byte> area, std::string_view name) {
  const auto found = resources::FindResource(area, name);
  if (!found.has_value()) throw PluginFileError("the resource area holds no " + std::string(name));
  return *found;
}

const std::string& Text(const imageset::ImageSet& imageSet, std::string_view key) {
  const auto* value = imageSet.Find(key);
  const auto* text = value == nullptr ? nullptr : std::get_if<std::string>(value);
  // A key that is absent and one that holds another type both end here, with the same message.
  if (text == nullptr)
    throw PluginFileError("the image set has no text \"" + std::string(key) + "\"");
  return *text;
}

bool IsFrameKey(std::string_view key) {
  constexpr std::string_view kSuffix = ".png";
  // More than 4 and at most 16 characters leaves 1 to 12 for the number, so front() below has one
  // to read. "12.png" passes; ".png", "0.png" and "07.png" do not.
  if (key.size() <= kSuffix.size() || key.size() > 16 || !key.ends_with(kSuffix)) return false;
  const std::string_view number = key.substr(0, key.size() - kSuffix.size());
  if (number.front() == '0') return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

assets::AssetFiles ReadAreaContents(std::span<const std::byte> area) {
  assets::AssetFiles contents;
  const auto name = Resource(area, plugin_format::kNameResourceName);
  // Taken by length, so the resource needs no terminating null.
  contents.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
  const std::vector<std::byte> stream =
      resources::DecodeLzmaAlone(Resource(area, plugin_format::kPayloadResourceName));
  const imageset::ImageSet imageSet = imageset::DecodeImageSet(stream);
  contents.version = Text(imageSet, imageset::kVersionKey);
  contents.config = Text(imageSet, imageset::kConfigKey);
  const auto* value = imageSet.Find(imageset::kBitmapsKey);
  const auto* bitmaps = value == nullptr ? nullptr : std::get_if<imageset::BitmapDictionary>(value);
  if (bitmaps == nullptr) throw PluginFileError("the image set has no \"bitmaps\"");
  for (const auto& [key, bitmap] : *bitmaps) {
    if (!IsFrameKey(key)) {
      throw PluginFileError("the bitmap key \"" + key +
                            "\" is not a frame file name (\"<number>.png\")");
    }
    contents.frames.push_back({key, {bitmap.png.begin(), bitmap.png.end()}, {}});
  }
  return contents;
}

}  // namespace quillora::packer
