#pragma once
// The ImageSet in its serialized form: an MS-NRBF record stream of two generic
// dictionaries (string to object, string to bitmap) sharing one comparer, with each bitmap
// carrying its PNG file in a "Data" byte array.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <span>
#include <vector>

#include "imageset/frame_png.h"
#include "imageset/image_set.h"
#include "imageset/memory_budget.h"
#include "velmara/velmara.h"

namespace quillora::imageset {

// What one decode may do; the defaults are Velmara's (velmara/velmara.h), so that the
// packer and every host judge a payload alike.
struct ImageSetDecodeLimits {
  std::size_t maxRecords = VELMARA_DEFAULT_MAX_RECORDS;
  std::size_t maxEntries = VELMARA_DEFAULT_MAX_ENTRIES;  // entries of the image set itself
  std::size_t maxBitmaps = VELMARA_DEFAULT_MAX_BITMAPS;  // over all bitmap dictionaries
  std::uint64_t memoryBudget = VELMARA_DEFAULT_MEMORY_BUDGET;  // when no budget is given
  PngLimits png;
};

// Called as each bitmap's pixels are complete, in stored order, with the bitmap at its
// final place in the dictionary being built (key and pointers stay valid for as long as
// the decoded image set lives) and its position in that dictionary. Returning false stops
// the decode with ImageSetError (VELMARA_STATUS_CANCELLED).
using BitmapReady =
    std::function<bool(const std::string& key, const Bitmap& bitmap, std::size_t index)>;

// Writes the record sequence for an ImageSet whose entries are "version", "config" and
// "bitmaps" (bitmaps in the order given; only their PNG bytes are used).
[[nodiscard]] std::vector<std::byte> EncodeImageSet(const ImageSet& imageSet);

// Reads the records, resolves every reference, binds the allowed types to the model and
// decodes each bitmap's PNG to pixels. Every byte array and, from the PNG headers before
// any pixel is decoded, every bitmap's pixels are charged to budget (a budget of
// limits.memoryBudget when none is given). Throws ImageSetError naming the record, the
// byte offset and what was expected.
[[nodiscard]] ImageSet DecodeImageSet(std::span<const std::byte> stream,
                                      const ImageSetDecodeLimits& limits = {},
                                      MemoryBudget* budget = nullptr,
                                      const BitmapReady& onBitmap = {});

}  // namespace quillora::imageset
