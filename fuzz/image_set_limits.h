#pragma once
// The limits the record-stream targets decode with: small enough for many runs a second,
// large enough for a few real frames.

#include "imageset/image_set_codec.h"

namespace quillora::fuzz {

inline const imageset::ImageSetDecodeLimits kImageSetLimits{
    .maxRecords = 1'000,
    .maxBitmaps = 16,
    .png = {.maxWidth = 512, .maxHeight = 512},
};

}  // namespace quillora::fuzz
