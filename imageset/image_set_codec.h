#pragma once
// The ImageSet in its serialized form: an MS-NRBF record stream of two generic
// dictionaries (string to object, string to bitmap) sharing one comparer, with each bitmap
// carrying its PNG file in a "Data" byte array.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imageset/frame_png.h"
#include "imageset/image_set.h"

namespace quillora::imageset {

struct ImageSetDecodeLimits {
  std::size_t maxRecords = 100'000;
  std::size_t maxEntries = 1'024;  // entries of the image set itself
  std::size_t maxBitmaps = 4'096;  // over all bitmap dictionaries
  PngLimits png;
};

// Writes the record sequence for an ImageSet whose entries are "version", "config" and
// "bitmaps" (bitmaps in the order given; only their PNG bytes are used).
[[nodiscard]] std::vector<std::byte> EncodeImageSet(const ImageSet& imageSet);

// Reads the records, resolves every reference, binds the allowed types to the model and
// decodes each bitmap's PNG to pixels. Throws ImageSetError naming the record, the byte
// offset and what was expected.
[[nodiscard]] ImageSet DecodeImageSet(std::span<const std::byte> stream,
                                      const ImageSetDecodeLimits& limits = {});

}  // namespace quillora::imageset
