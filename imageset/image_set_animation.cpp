/*
 * Turns a decoded image set into a checked animation. It finds the two entries by key, parses the
 * description, holds it against the bitmaps' keys and sizes, and then resolves each frame's image
 * name to a bitmap position. The checks must come before that lookup, which relies on every named
 * image having a bitmap. The first broken rule throws, so a caller gets a complete animation or
 * none.
 */
#include "imageset/image_set_animation.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "imageset/image_set_error.h"

namespace quillora::imageset {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw ImageSetError(VELMARA_STATUS_DESCRIPTION_INVALID, what);
}

// The position of the entry key, which must hold a Value.
template <class Value>
std::size_t EntryOfKind(const ImageSet& imageSet, std::string_view key, const char* kind) {
  for (std::size_t at = 0; at < imageSet.Size(); ++at) {
    const auto& [entryKey, value] = imageSet.At(at);
    if (entryKey != key) continue;
    if (!std::holds_alternative<Value>(value)) {
      Fail("the image set's entry \"" + entryKey + "\" is not " + kind);
    }
    return at;
  }
  Fail("the image set has no entry \"" + std::string(key) + "\"");
}

}  // namespace

ImageSetAnimation ReadImageSetAnimation(const ImageSet& imageSet) {
  const std::size_t configEntry = EntryOfKind<std::string>(imageSet, kConfigKey, "a text");
  ImageSetAnimation animation;
  animation.bitmapsEntry =
      EntryOfKind<BitmapDictionary>(imageSet, kBitmapsKey, "a bitmaps dictionary");
  const auto& bitmaps = std::get<BitmapDictionary>(imageSet.At(animation.bitmapsEntry).second);
  animation.config = ParseAnimationConfig(std::get<std::string>(imageSet.At(configEntry).second));

  std::vector<std::string> keys;
  // The map holds views, so the strings behind them must stay put until the last lookup below.
  std::unordered_map<std::string_view, std::size_t> positions;
  keys.reserve(bitmaps.Size());
  for (std::size_t at = 0; at < bitmaps.Size(); ++at) {
    keys.push_back(bitmaps.At(at).first);
    positions.emplace(bitmaps.At(at).first, at);
  }
  CheckAnimationConfig(animation.config, keys);
  for (const auto& [key, bitmap] : bitmaps) {
    if (bitmap.width != animation.config.MaxSize_W || bitmap.height != animation.config.MaxSize_H) {
      Fail("bitmap \"" + key + "\" is " + std::to_string(bitmap.width) + " x " +
           std::to_string(bitmap.height) + ", but MaxSize_W x MaxSize_H is " +
           std::to_string(animation.config.MaxSize_W) + " x " +
           std::to_string(animation.config.MaxSize_H));
    }
  }

  animation.bitmapIndex.reserve(animation.config.Frames.size());
  for (const FrameSpec& frame : animation.config.Frames) {
    animation.bitmapIndex.push_back(positions.at(frame.Image));
    // Delays of 100, 100 and 250 give 450. With each delay at most kMaxDelay, 64 bits would take
    // over two million million frames to overflow.
    animation.totalDelay += frame.Delay;
  }
  return animation;
}

}  // namespace quillora::imageset
