#pragma once
// Reads the ImageSet behind a Velmara handle: the "version" and "config" texts and the
// frame bitmaps of "bitmaps". Every view points into the image set and is valid while
// the handle it was read through lives.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "host/image_set_handle.h"

namespace quillora::host {

struct BitmapView {
  std::string_view key;  // e.g. "1.png"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, straight alpha, rows top-down
  std::span<const std::uint8_t> png;   // the complete PNG file as stored
};

struct ImageSetView {
  std::string_view version;
  std::string_view config;
  std::vector<BitmapView> bitmaps;  // in stored order

  // The bitmap with that exact key, or nullptr.
  [[nodiscard]] const BitmapView* FindBitmap(std::string_view key) const noexcept;
};

// Reads the three entries. Throws PluginError (with Velmara's last error) when the
// handle is not live, refers to no object, or an entry is missing or of another kind.
[[nodiscard]] ImageSetView ReadImageSet(const ImageSetHandle& handle);

// The smallest box holding every pixel with alpha above 0. Empty when none is drawn.
struct PixelBox {
  std::uint32_t minX = 0;
  std::uint32_t minY = 0;
  std::uint32_t maxX = 0;
  std::uint32_t maxY = 0;
  bool empty = true;

  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

[[nodiscard]] PixelBox DrawnPixelBox(const BitmapView& bitmap);

}  // namespace quillora::host
