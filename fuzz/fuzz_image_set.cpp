// The record reader with the binder (DecodeImageSet) on arbitrary bytes, with small
// limits. A finding is anything but a StatusError, a decoded set that breaks the
// model's promises, one that does not survive being written and read again, or a decode
// that holds more than its budget and 16 MiB (budget_oracle.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/budget_oracle.h"
#include "fuzz/finding.h"
#include "fuzz/image_set_limits.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "imageset/image_set_error.h"

namespace {

using quillora::fuzz::Finding;

namespace imageset = quillora::imageset;

const imageset::ImageSetDecodeLimits& kLimits = quillora::fuzz::kImageSetLimits;

void CheckBitmaps(const imageset::BitmapDictionary& bitmaps) {
  if (bitmaps.Size() > kLimits.maxBitmaps) Finding("more bitmaps than the limit");
  for (const auto& [key, bitmap] : bitmaps) {
    if (bitmap.width > kLimits.png.maxWidth || bitmap.height > kLimits.png.maxHeight) {
      Finding("a bitmap larger than the limit");
    }
    if (bitmap.rgba.size() != std::size_t{bitmap.width} * bitmap.height * 4) {
      Finding("a bitmap whose pixels do not match its size");
    }
  }
}

// The shape EncodeImageSet writes: "version", "config", "bitmaps" in that order.
bool HasStoredShape(const imageset::ImageSet& imageSet) {
  return imageSet.Size() == 3 && imageSet.At(0).first == imageset::kVersionKey &&
         std::holds_alternative<std::string>(imageSet.At(0).second) &&
         imageSet.At(1).first == imageset::kConfigKey &&
         std::holds_alternative<std::string>(imageSet.At(1).second) &&
         imageSet.At(2).first == imageset::kBitmapsKey &&
         std::holds_alternative<imageset::BitmapDictionary>(imageSet.At(2).second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> stream(reinterpret_cast<const std::byte*>(data), size);
  imageset::ImageSet imageSet;
  {
    const quillora::fuzz::BudgetOracle oracle(kLimits.memoryBudget);
    try {
      imageSet = imageset::DecodeImageSet(stream, kLimits);
    } catch (const quillora::StatusError&) {
      oracle.Check();
      return 0;
    }
    oracle.Check();
  }
  for (const auto& [key, value] : imageSet) {
    if (const auto* bitmaps = std::get_if<imageset::BitmapDictionary>(&value)) {
      CheckBitmaps(*bitmaps);
    }
  }
  if (!HasStoredShape(imageSet)) return 0;

  // What was read can be written and reads back the same.
  std::vector<std::byte> written;
  try {
    written = imageset::EncodeImageSet(imageSet);
  } catch (const quillora::StatusError&) {
    return 0;
  }
  try {
    if (imageset::DecodeImageSet(written, kLimits) != imageSet) {
      Finding("the image set reads back different after being written");
    }
  } catch (const quillora::StatusError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Finding("a written image set does not read back");
  }
  return 0;
}
