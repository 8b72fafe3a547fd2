#pragma once
// A payload (an LZMA-Alone container around an image set's records) to its image set, the
// way Velmara runs it: the caller's limits checked and turned into the modules' own, one
// memory budget for the LZMA decoder's tables, the record stream, the byte arrays, the PNG
// files and the pixels, the container decoded in steps while the records are read, each
// bitmap decoded as soon as its bytes are there (on helper threads when the caller allows
// them), the caller told of each as it is complete.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "imageset/streaming_image_set.h"
#include "resources/lzma_alone.h"
#include "velmara/velmara.h"

namespace velmara_internal {

struct PayloadDecode {
  std::uint64_t memoryBudget = VELMARA_DEFAULT_MEMORY_BUDGET;
  std::uint32_t helperThreads = 0;
  quillora::resources::LzmaDecodeLimits container;
  quillora::imageset::ImageSetDecodeLimits imageSet;
  quillora::imageset::BitmapReady onBitmap;  // may be empty
};

// The defaults, as Velmara_DefaultLimits gives them.
[[nodiscard]] VelmaraLimits DefaultLimits();

// The decode within limits (NULL: the defaults). Throws StatusError (INVALID_ARGUMENT) for
// a size smaller than the first version of VelmaraLimits or reserved members that are not
// zero.
[[nodiscard]] PayloadDecode DecodeWithin(const VelmaraLimits* limits);

// The one decode: the streaming one, with no second try. Throws what the step-by-step
// decode (the whole container, then the records, then the bitmaps) throws for the same
// bytes, except that with a callback or helpers a set over the budget is refused at the
// first allocation that would pass it, where the step-by-step decode refuses it before its
// first pixel. Without either (what GetImages does), the bitmaps are counted and decoded
// in the step-by-step order. A stop asked by onBitmap ends the decode with DecodeCancelled.
[[nodiscard]] std::shared_ptr<const quillora::imageset::ImageSet> DecodePayload(
    std::span<const std::byte> container, const PayloadDecode& how);

// The same decode of a payload read front to back as it arrives, with the same results
// and failures but the one LzmaAloneStream's reading form states: a stated size that the
// data cannot reach is found where the data runs out.
[[nodiscard]] std::shared_ptr<const quillora::imageset::ImageSet> DecodeArrivingPayload(
    const quillora::resources::LzmaContainerInput& input, const PayloadDecode& how);

}  // namespace velmara_internal
