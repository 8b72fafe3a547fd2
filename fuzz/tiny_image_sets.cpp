/*
 * Builds small, fully predictable test inputs in layers, each made from the one below. Computed
 * pixels become a bitmap with its PNG, bitmaps and a matching description become an image set, and
 * the set is encoded and then compressed into a payload. Nothing here is random or kept between
 * calls, so equal arguments describe equal content.
 */
#include "fuzz/tiny_image_sets.h"

#include <string>
#include <utility>

#include "imageset/image_set_codec.h"
#include "png/frame_png.h"
#include "resources/lzma_alone.h"

namespace quillora::fuzz {
namespace {

// A frame of width x height with a gradient, a transparent corner and half-transparent
// pixels, so that every channel varies.
std::vector<std::uint8_t> Pixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The casts keep the low 8 bits, so the gradient wraps on wider frames: x = 7 gives 259,
      // stored as 3.
      rgba.push_back(static_cast<std::uint8_t>(x * 37));
      rgba.push_back(static_cast<std::uint8_t>(y * 53));
      rgba.push_back(static_cast<std::uint8_t>((x + y) * 11));
      // Alpha stays within 128 to 255 except at the corner, which is 0; a 1x1 frame is therefore
      // wholly transparent.
      rgba.push_back(x == 0 && y == 0 ? 0 : static_cast<std::uint8_t>(128 + (x ^ y) % 128));
    }
  }
  return rgba;
}

}  // namespace

imageset::Bitmap Frame(std::uint32_t width, std::uint32_t height) {
  imageset::Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.rgba = Pixels(width, height);
  // Encodes the pixels stored just above, so rgba must be filled first for both forms to show the
  // same picture.
  bitmap.png = png::WriteFramePng(bitmap.rgba, width, height);
  return bitmap;
}

imageset::AnimationConfig Config(std::size_t frames, std::int64_t size) {
  imageset::AnimationConfig config;
  config.MaxSize_H = size;
  config.MaxSize_W = size;
  config.Repeat_Offset_X = 1;
  config.Repeat_Offset_Y = -1;
  config.Layer = 0;
  // Counts from 1 because the image keys do; TinyImageSet builds its keys the same way, and the
  // two must stay in step. Frame 2 gets "2.png" and X = 1.
  for (std::size_t i = 1; i <= frames; ++i) {
    config.Frames.push_back({.Frame = static_cast<std::int64_t>(i),
                             .Image = std::to_string(i) + ".png",
                             .X = static_cast<std::int64_t>(i) - 1,
                             .Y = 0,
                             .Delay = 100});
  }
  return config;
}

imageset::ImageSet TinyImageSet(std::size_t frames) {
  imageset::BitmapDictionary bitmaps;
  for (std::size_t i = 1; i <= frames; ++i) {
    // Widths differ by frame: 1x2, then 2x2.
    bitmaps.Add(std::to_string(i) + ".png", Frame(static_cast<std::uint32_t>(i), 2));
  }
  imageset::ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), std::string("1.0"));
  imageSet.Add(std::string(imageset::kConfigKey),
               imageset::WriteAnimationConfigText(Config(frames, 2)));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  return imageSet;
}

std::vector<std::byte> TinyPayload(std::size_t frames) {
  return resources::EncodeLzmaAlone(imageset::EncodeImageSet(TinyImageSet(frames)));
}

}  // namespace quillora::fuzz
