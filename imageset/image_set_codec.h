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
#include "imageset/nrbf_records.h"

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

// Where the binder gets each bitmap from: the PNG file in the Data byte array with id
// dataId, decoded within limits, or the failure that DecodeFramePng would throw.
class BitmapSource {
 public:
  virtual ~BitmapSource() = default;
  [[nodiscard]] virtual Bitmap Decode(std::int32_t dataId, std::span<const std::byte> png,
                                      const PngLimits& limits) = 0;
};

// The binding step of DecodeImageSet over a graph already read, with the bitmaps taken
// from source. The same checks in the same order, so the same failures.
[[nodiscard]] ImageSet BindImageSet(const nrbf::Graph& graph, const ImageSetDecodeLimits& limits,
                                    BitmapSource& source);

}  // namespace quillora::imageset
