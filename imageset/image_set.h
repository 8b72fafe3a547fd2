#pragma once
// The in-memory ImageSet: "version" and "config" texts and the "bitmaps" dictionary of
// frame images, in stored order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "imageset/ordered_dictionary.h"
#include "imageset/shared_bytes.h"

namespace quillora::imageset {

inline constexpr std::string_view kVersionKey = "version";
inline constexpr std::string_view kConfigKey = "config";
inline constexpr std::string_view kBitmapsKey = "bitmaps";

// One frame image: the stored PNG file and, once decoded, its pixels.
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBytes rgba;  // straight alpha, rows top-down, no padding; may be empty
  FileBytes png;    // the complete PNG file as stored

  friend bool operator==(const Bitmap&, const Bitmap&) = default;
};

using BitmapDictionary = OrderedDictionary<Bitmap>;
using ImageSetValue = std::variant<std::string, BitmapDictionary>;
using ImageSet = OrderedDictionary<ImageSetValue>;

}  // namespace quillora::imageset
