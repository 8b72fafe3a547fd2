#pragma once
// A payload (an LZMA-Alone container around an image set's records) to its image set, the
// way Velmara runs it: the container decoded in steps while the records are read, each
// bitmap decoded as soon as its bytes are there (on helper threads when the caller allows
// them), the caller told of each as it is complete.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "imageset/image_set.h"
#include "imageset/streaming_image_set.h"

namespace velmara_internal {

struct PayloadDecode {
  std::uint32_t helperThreads = 0;
  quillora::imageset::BitmapReady onBitmap;  // may be empty
};

// Throws what the step-by-step decode throws (the whole container, then the records, then
// the bitmaps), whatever the order the work was done in: on a failure, that decode is run
// over the same bytes and its failure is the one reported. A stop asked by onBitmap ends
// the decode with DecodeCancelled.
[[nodiscard]] std::shared_ptr<const quillora::imageset::ImageSet> DecodePayload(
    std::span<const std::byte> container, const PayloadDecode& how);

}  // namespace velmara_internal
