#pragma once
// The limits the record-stream targets decode with: small enough for many runs a second,
// large enough for a few real frames, and frames as large as Velmara's defaults allow, so
// that a bomb of any PNG form meets the budget (32 MiB: less than the pixels and scratch of
// two of the large seeds of make_seeds.cpp).

#include "imageset/image_set_codec.h"

namespace quillora::fuzz {

inline const imageset::ImageSetDecodeLimits kImageSetLimits{
    .maxRecords = 1'000,
    .maxBitmaps = 16,
    .memoryBudget = std::uint64_t{32} << 20,
    .png = {.maxWidth = 4096, .maxHeight = 4096},
};

}  // namespace quillora::fuzz
