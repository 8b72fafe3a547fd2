/*
 * Reduces a picture to a limited palette and one index per pixel. MedianCut counts the distinct
 * colours and, if there are too many, keeps splitting boxes of them until the limit is reached.
 * Each box is a run of one shared list, and Split reorders only its own run, so the other boxes
 * stay valid. Each box then gives its mean colour, and the pixels are matched to the finished
 * palette.
 */
#include "host/export/palette_quantiser.h"

#include <algorithm>
#include <unordered_map>

namespace quillora::host {

namespace {

struct ColourCount {
  Rgb colour;
  std::uint64_t count = 0;
};

// A run [begin, end) of the colour list, with its bounds and pixel count.
struct Box {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint64_t pixels = 0;
  int longestAxis = 0;
  int longestRange = 0;
};

// Distinct colours get distinct keys, and the keys sort by red, then green, then blue.
std::uint32_t Packed(const Rgb& colour) {
  return std::uint32_t{colour[0]} << 16 | std::uint32_t{colour[1]} << 8 | colour[2];
}

Box MakeBox(const std::vector<ColourCount>& colours, std::size_t begin, std::size_t end) {
  // Starting at -1 lets even a single colour set its range to 0. Equal ranges keep the first axis.
  Box box{begin, end, 0, 0, -1};
  Rgb low{255, 255, 255};
  Rgb high{0, 0, 0};
  for (std::size_t i = begin; i < end; ++i) {
    box.pixels += colours[i].count;
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], colours[i].colour[axis]);
      high[axis] = std::max(high[axis], colours[i].colour[axis]);
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (high[axis] - low[axis] > box.longestRange) {
      box.longestRange = high[axis] - low[axis];
      box.longestAxis = axis;
    }
  }
  return box;
}

// Splits box at the weighted median of its longest axis; both halves keep a colour.
// Colours equal on the axis are ordered by the whole colour: std::sort leaves the order
// of equal elements to each standard library, and the palette (so the file) would then
// differ between builds (libstdc++ natively, libc++ in the web page).
std::pair<Box, Box> Split(std::vector<ColourCount>& colours, const Box& box) {
  const int axis = box.longestAxis;
  std::sort(colours.begin() + static_cast<std::ptrdiff_t>(box.begin),
            colours.begin() + static_cast<std::ptrdiff_t>(box.end),
            [axis](const ColourCount& a, const ColourCount& b) {
              if (a.colour[axis] != b.colour[axis]) return a.colour[axis] < b.colour[axis];
              return Packed(a.colour) < Packed(b.colour);
            });
  std::uint64_t seen = 0;
  std::size_t cut = box.begin + 1;
  // Stops one short of the end so that the second half is never empty: with counts 1, 1, 8 the
  // half is not reached in time, and the cut leaves the 8 alone.
  for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
    seen += colours[i].count;
    cut = i + 1;
    if (seen * 2 >= box.pixels) break;
  }
  return {MakeBox(colours, box.begin, cut), MakeBox(colours, cut, box.end)};
}

Rgb MeanColour(const std::vector<ColourCount>& colours, const Box& box) {
  std::array<std::uint64_t, 3> sums{};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    for (int axis = 0; axis < 3; ++axis) sums[axis] += colours[i].colour[axis] * colours[i].count;
  }
  Rgb mean{};
  for (int axis = 0; axis < 3; ++axis) {
    // Adding half the divisor rounds to nearest: 10 once and 20 three times gives (70 + 2) / 4 =
    // 18. A box holds at least one pixel, so the divisor is not zero.
    mean[axis] = static_cast<std::uint8_t>((sums[axis] + box.pixels / 2) / box.pixels);
  }
  return mean;
}

std::uint8_t Nearest(const std::vector<Rgb>& palette, const Rgb& colour) {
  std::size_t best = 0;
  int bestDistance = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    int distance = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const int d = int{palette[i][axis]} - int{colour[axis]};
      distance += d * d;
    }
    // Strictly less, so the lowest index wins a tie. The largest possible distance, 3 * 255 * 255
    // = 195,075, is below the starting value.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace

QuantisedPicture MedianCut(std::span<const Rgb> pixels, std::size_t maxColours) {
  // Indices are stored in 8 bits, so 256 is the most they can address; 0 becomes 1.
  maxColours = std::clamp<std::size_t>(maxColours, 1, 256);
  std::unordered_map<std::uint32_t, std::size_t> slotOf;
  std::vector<ColourCount> colours;
  for (const Rgb& pixel : pixels) {
    // Colours are listed in order of first appearance, so the map's own iteration order never
    // affects the palette.
    const auto [slot, added] = slotOf.try_emplace(Packed(pixel), colours.size());
    if (added) colours.push_back({pixel, 0});
    ++colours[slot->second].count;
  }

  QuantisedPicture result;
  // Few enough colours are kept exactly. No pixels at all gives an empty palette and no indices.
  if (colours.size() <= maxColours) {
    for (const ColourCount& entry : colours) result.palette.push_back(entry.colour);
  } else {
    std::vector<Box> boxes{MakeBox(colours, 0, colours.size())};
    while (boxes.size() < maxColours) {
      const auto widest =
          std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            // Weighting range by pixels favours spread that many pixels share: range 10 over 100
            // pixels is split before range 200 over 4.
            return std::uint64_t(a.longestRange) * a.pixels <
                   std::uint64_t(b.longestRange) * b.pixels;
          });
      if (widest->longestRange == 0) break;  // every box is one colour
      // The first half is stored before push_back, which may move the boxes and invalidate widest.
      const auto [first, second] = Split(colours, *widest);
      *widest = first;
      boxes.push_back(second);
    }
    for (const Box& box : boxes) result.palette.push_back(MeanColour(colours, box));
  }

  // Nearest palette colour, once per distinct colour.
  std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
  result.indices.reserve(pixels.size());
  for (const Rgb& pixel : pixels) {
    const auto [slot, added] = indexOf.try_emplace(Packed(pixel), 0);
    // Searched afresh because a pixel can lie closer to another box's mean than to its own.
    if (added) slot->second = Nearest(result.palette, pixel);
    result.indices.push_back(slot->second);
  }
  return result;
}

}  // namespace quillora::host
