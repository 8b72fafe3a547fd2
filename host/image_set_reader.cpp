/*
 * Copies no pixels or texts out of the image set: it asks Velmara's C functions for pointers and
 * lengths and wraps them in views. ReadImageSet first makes sure the handle has an object, then
 * finds each entry by key and kind, and checks each bitmap's byte count against its dimensions.
 * DrawnPixelBox depends on such a matching count when it walks the pixels. A failed step throws,
 * so the caller never gets a half-filled view.
 */
#include "host/image_set_reader.h"

#include <algorithm>
#include <string>

#include "host/plugin_error.h"
#include "velmara/velmara.h"

namespace quillora::host {

namespace {

constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kConfigKey = "config";
constexpr std::string_view kBitmapsKey = "bitmaps";

std::string KindName(int32_t kind) {
  switch (kind) {
    case VELMARA_KIND_STRING:
      return "a text";
    case VELMARA_KIND_BITMAPS:
      return "a bitmaps dictionary";
    default:
      return "of kind " + std::to_string(kind);
  }
}

void Check(int32_t result, std::string_view what) {
  if (result != VELMARA_OK) {
    throw PluginError("image set: " + std::string(what) + ": " + Velmara_LastError());
  }
}

// A missing key is reported through found, not through the status, so it needs its own test. The
// kind is checked before the index is handed out, which lets callers pass it straight to the text
// or bitmap functions.
size_t FindEntry(intptr_t handle, std::string_view key, int32_t expectedKind) {
  int32_t found = 0;
  size_t index = 0;
  Check(Velmara_ImageSetFindEntry(handle, key.data(), key.size(), &found, &index),
        "looking up entry \"" + std::string(key) + "\"");
  if (found == 0) {
    throw PluginError("image set: no entry \"" + std::string(key) + "\"");
  }
  int32_t kind = 0;
  Check(Velmara_ImageSetEntry(handle, index, nullptr, nullptr, &kind),
        "reading entry \"" + std::string(key) + "\"");
  if (kind != expectedKind) {
    throw PluginError("image set: entry \"" + std::string(key) + "\" is " + KindName(kind) +
                      ", expected " + KindName(expectedKind));
  }
  return index;
}

std::string_view ReadText(intptr_t handle, std::string_view key) {
  const size_t index = FindEntry(handle, key, VELMARA_KIND_STRING);
  const char* text = nullptr;
  size_t length = 0;
  Check(Velmara_ImageSetString(handle, index, &text, &length),
        "reading text \"" + std::string(key) + "\"");
  return {text, length};
}

}  // namespace

// A linear search, so the first of two equal keys wins. The pointer leads into the bitmaps vector
// and dangles once that vector is changed or destroyed.
const BitmapView* ImageSetView::FindBitmap(std::string_view key) const noexcept {
  const auto it = std::find_if(bitmaps.begin(), bitmaps.end(),
                               [key](const BitmapView& bitmap) { return bitmap.key == key; });
  return it == bitmaps.end() ? nullptr : &*it;
}

ImageSetView ReadImageSet(const ImageSetHandle& imageSet) {
  const intptr_t handle = imageSet.Get();
  int32_t hasObject = 0;
  Check(Velmara_HandleHasObject(handle, &hasObject), "checking the handle");
  if (hasObject == 0) {
    throw PluginError("image set: the handle refers to no object");
  }

  ImageSetView view;
  view.version = ReadText(handle, kVersionKey);
  view.config = ReadText(handle, kConfigKey);

  const size_t bitmapsIndex = FindEntry(handle, kBitmapsKey, VELMARA_KIND_BITMAPS);
  size_t count = 0;
  Check(Velmara_ImageSetBitmapCount(handle, bitmapsIndex, &count), "counting the bitmaps");
  view.bitmaps.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    VelmaraBitmap bitmap{};
    Check(Velmara_ImageSetBitmap(handle, bitmapsIndex, i, &bitmap),
          "reading bitmap " + std::to_string(i));
    BitmapView& out = view.bitmaps.emplace_back();
    out.key = {bitmap.key, bitmap.keyLength};
    out.width = bitmap.width;
    out.height = bitmap.height;
    out.rgba = {bitmap.rgba, bitmap.rgbaSize};
    out.png = {bitmap.png, bitmap.pngSize};
    // Widened before multiplying, because 65,536 x 65,536 would wrap to 0 in 32 bits. A 2 x 3
    // bitmap must hold exactly 24 bytes.
    const std::uint64_t expected = std::uint64_t{bitmap.width} * bitmap.height * 4;
    if (out.rgba.size() != expected) {
      throw PluginError("image set: bitmap \"" + std::string(out.key) + "\" is " +
                        std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height) +
                        " but holds " + std::to_string(out.rgba.size()) +
                        " pixel bytes, expected " + std::to_string(expected));
    }
  }
  return view;
}

// The edges are inclusive: drawn pixels at (2, 1) and (0, 3) give minX 0, minY 1, maxX 2, maxY 3.
// With no drawn pixel, or no pixels at all, the box keeps its defaults and empty stays true.
PixelBox DrawnPixelBox(const BitmapView& bitmap) {
  PixelBox box;
  const std::uint8_t* pixels = bitmap.rgba.data();
  for (std::uint32_t y = 0; y < bitmap.height; ++y) {
    for (std::uint32_t x = 0; x < bitmap.width; ++x) {
      // Alpha is the fourth byte of a pixel: in a bitmap 4 wide, pixel (1, 2) has it at (2 * 4 +
      // 1) * 4 + 3 = 39.
      const size_t alpha = (size_t{y} * bitmap.width + x) * 4 + 3;
      if (pixels[alpha] == 0) {
        continue;
      }
      // The first drawn pixel sets all four edges; taking the minimum against the default 0 would
      // pin the box to the top left corner.
      if (box.empty) {
        box = {x, y, x, y, false};
      } else {
        box.minX = std::min(box.minX, x);
        box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y);
        box.maxY = std::max(box.maxY, y);
      }
    }
  }
  return box;
}

}  // namespace quillora::host
