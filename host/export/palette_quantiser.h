#pragma once
// Colour reduction for formats with a palette (GIF): median cut over the colours of one
// picture, weighted by how many pixels use each colour. A picture with no more distinct
// colours than the palette holds keeps them exactly.
//
// Each box of colours is split across its longest axis at the weighted median, taking
// first the box whose longest side times pixel count is largest; a palette colour is
// the weighted mean of its box, and every pixel maps to the nearest palette colour.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillora::host {

using Rgb = std::array<std::uint8_t, 3>;

struct QuantisedPicture {
  std::vector<Rgb> palette;           // at most maxColours entries
  std::vector<std::uint8_t> indices;  // one per pixel given, into palette
};

// pixels: RGB triples to reduce (one per pixel); maxColours 1..256.
[[nodiscard]] QuantisedPicture MedianCut(std::span<const Rgb> pixels, std::size_t maxColours);

}  // namespace quillora::host
