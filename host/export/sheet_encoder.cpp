// The sheet export: one PNG with the frames in a grid (as close to square as the count
// allows), in showing order left to right and top to bottom, each above a label with its
// number and delay. The labels are drawn in the player's pixel font (the same on every
// system, with no font library) on an opaque white sheet; the frames are then copied in
// pixel for pixel, so the cells hold exactly the composed canvases, transparency and all.

#include <algorithm>
#include <cmath>
#include <string>

#include "host/export/composer.h"
#include "host/export/encoders.h"
#include "host/export/png_writer.h"
#include "host/play/pixel_font.h"

namespace quillora::host {

namespace {

constexpr std::int64_t kGap = 8;
constexpr std::int64_t kLabelHeight = 20;
constexpr std::int64_t kMaxSheetSide = 16'384;
// Glyphs of 6 x 10 pixels, centred in the label's height, a little in from the left.
constexpr int kLabelScale = 2;
constexpr int kLabelLeft = 2;
constexpr int kLabelTop = (kLabelHeight - kGlyphHeight * kLabelScale) / 2;
constexpr std::uint8_t kLabelInk = 0x1A;

struct Grid {
  std::int64_t columns = 1;
  std::int64_t rows = 1;
  std::int64_t cellWidth = 0;   // frame and gap
  std::int64_t cellHeight = 0;  // frame, label and gap
  std::int64_t width = 0;
  std::int64_t height = 0;
};

Grid Layout(const Animation& animation) {
  Grid grid;
  const auto count = static_cast<std::int64_t>(animation.frames.size());
  grid.columns =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(std::sqrt(double(count)))));
  grid.rows = (count + grid.columns - 1) / grid.columns;
  grid.cellWidth = animation.canvasWidth + kGap;
  grid.cellHeight = animation.canvasHeight + kLabelHeight + kGap;
  grid.width = kGap + grid.columns * grid.cellWidth;
  grid.height = kGap + grid.rows * grid.cellHeight;
  if (grid.width > kMaxSheetSide || grid.height > kMaxSheetSide) {
    throw ExportError("sheet: " + std::to_string(count) + " frames of " +
                      std::to_string(animation.canvasWidth) + " x " +
                      std::to_string(animation.canvasHeight) + " make a sheet of " +
                      std::to_string(grid.width) + " x " + std::to_string(grid.height) +
                      " pixels, past " + std::to_string(kMaxSheetSide) + " a side");
  }
  return grid;
}

// The labels on white, as straight RGBA; each clipped to its own cell's width.
std::vector<std::uint8_t> DrawLabels(const Animation& animation, const Grid& grid) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(grid.width * grid.height * 4), 0xFF);
  const int labelWidth = static_cast<int>(animation.canvasWidth);
  std::vector<std::uint32_t> ink(static_cast<std::size_t>(labelWidth) * kLabelHeight);
  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    const AnimationFrame& frame = animation.frames[i];
    const std::int64_t left = kGap + std::int64_t(i) % grid.columns * grid.cellWidth;
    const std::int64_t top =
        kGap + std::int64_t(i) / grid.columns * grid.cellHeight + animation.canvasHeight;
    const std::string label =
        std::to_string(frame.number) + ": " + std::to_string(frame.delayMs) + "ms";
    std::fill(ink.begin(), ink.end(), 0);
    DrawText(ink, labelWidth, static_cast<int>(kLabelHeight), kLabelLeft, kLabelTop, label,
             kLabelScale, 1);
    for (std::int64_t y = 0; y < kLabelHeight; ++y) {
      for (std::int64_t x = 0; x < labelWidth; ++x) {
        if (ink[static_cast<std::size_t>(y * labelWidth + x)] == 0) continue;
        std::uint8_t* out =
            &rgba[static_cast<std::size_t>(((top + y) * grid.width + left + x) * 4)];
        std::fill_n(out, 3, kLabelInk);
      }
    }
  }
  return rgba;
}

}  // namespace

std::vector<std::uint8_t> EncodeSheet(const Animation& animation, const FrameProgress& progress) {
  const Grid grid = Layout(animation);
  std::vector<std::uint8_t> sheet = DrawLabels(animation, grid);
  const std::size_t rowBytes = std::size_t{animation.canvasWidth} * 4;
  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    const ComposedFrame frame = ComposeFrame(animation, i);
    const std::int64_t left = kGap + std::int64_t(i) % grid.columns * grid.cellWidth;
    const std::int64_t top = kGap + std::int64_t(i) / grid.columns * grid.cellHeight;
    for (std::uint32_t y = 0; y < animation.canvasHeight; ++y) {
      std::copy_n(frame.rgba.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes,
                  sheet.begin() + static_cast<std::ptrdiff_t>(((top + y) * grid.width + left) * 4));
    }
    if (progress) progress(i + 1, animation.frames.size());
  }
  return EncodePng(static_cast<std::uint32_t>(grid.width), static_cast<std::uint32_t>(grid.height),
                   sheet);
}

}  // namespace quillora::host
