#pragma once
// Any PNG that common tools write, decoded to 8-bit straight-alpha RGBA: every colour type,
// bit depths 1 to 16, palettes with transparency, Adam7 interlacing, any ancillary chunks,
// any filters. 16-bit samples are rounded to the nearest 8-bit value (v * 255 / 65535,
// rounded half up), as ImageMagick and libpng's scaling do. Colour chunks (gAMA, cHRM, sRGB,
// iCCP) are ignored: samples are taken as sRGB as they stand.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/memory_budget.h"
#include "png/frame_png.h"
#include "png/png_chunks.h"

namespace quillora::png {

struct DecodedPng {
  PngHeader header;
  bool transparentColour = false;  // a tRNS chunk gave a grey, RGB or palette image transparency
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top-down
};

// Checks the chunk structure, the header and the size against the limits, and that the
// image data inflates to no more than the header's scanlines, all before any pixel memory
// is allocated. The decoder's buffers are scratch (scratch_memory.h) charged to budget when
// one is given, and so are the pixels of the result, for good. Throws PngError naming the
// chunk and the rule (OVER_LIMIT, OUT_OF_MEMORY as DecodeFramePngInto does).
[[nodiscard]] DecodedPng DecodeAnyPng(std::span<const std::byte> png, const PngLimits& limits = {},
                                      MemoryBudget* budget = nullptr);

}  // namespace quillora::png
