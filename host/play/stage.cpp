/*
 * Turns an animation frame into the finished picture that the window copies out.
 * StageView::Refresh composes the canvas and passes it with the overlay text to RenderStage, which
 * scales it, blends it over the checkerboard and draws the overlay last. The result stays cached
 * with the frame and pause state it was drawn for, so a repeated call with the same state costs
 * nothing.
 */
#include "host/play/stage.h"

#include <algorithm>

#include "host/export/composer.h"
#include "host/play/pixel_font.h"
#include "host/play/player.h"

namespace quillora::host {

namespace {

constexpr std::uint32_t kOverlayBand = 0xFF202020;
constexpr std::uint32_t kOverlayText = 0xFFFFFFFF;
constexpr int kOverlayScale = 2;
constexpr int kOverlayPad = 3;

// Adding 127 rounds to the nearest value: channel 100 at alpha 128 over 204 gives (12800 + 25908 +
// 127) / 255 = 152. Red lands in bits 16 to 23, blue in the lowest byte, and the result is opaque.
std::uint32_t Blend(const std::uint8_t* rgba, std::uint8_t background) noexcept {
  const std::uint32_t alpha = rgba[3];
  std::uint32_t word = 0xFF000000;
  for (int channel = 0; channel < 3; ++channel) {
    const std::uint32_t mixed = (rgba[channel] * alpha + background * (255 - alpha) + 127) / 255;
    word |= mixed << (16 - channel * 8);
  }
  return word;
}

}  // namespace

std::vector<std::uint32_t> RenderStage(const std::vector<std::uint8_t>& rgba, int canvasWidth,
                                       int canvasHeight, int scale, std::string_view overlay) {
  const int width = canvasWidth * scale;
  const int height = canvasHeight * scale;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division repeats each canvas pixel: at scale 3, window columns 0 to 2 read canvas
      // column 0. The checkerboard takes window coordinates, so its squares do not grow with the
      // scale.
      const std::uint8_t* source =
          &rgba[(static_cast<std::size_t>(y / scale) * canvasWidth + x / scale) * 4];
      pixels[static_cast<std::size_t>(y) * width + x] = Blend(source, CheckerAt(x, y));
    }
  }
  if (!overlay.empty()) {
    // Limits the band to the picture, as a small canvas may be narrower or lower than the overlay
    // and the fill would run past the row.
    const int bandWidth = std::min(width, TextWidth(overlay, kOverlayScale) + 2 * kOverlayPad);
    const int bandHeight = std::min(height, kOverlayHeight);
    for (int y = 0; y < bandHeight; ++y) {
      std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, bandWidth, kOverlayBand);
    }
    DrawText(pixels, width, height, kOverlayPad, kOverlayPad, overlay, kOverlayScale, kOverlayText);
  }
  return pixels;
}

bool StageView::Refresh(std::size_t current, bool paused) {
  // drawn_ forces the first drawing, which frame 0 unpaused would otherwise skip because it equals
  // the initial values.
  if (drawn_ && current == current_ && paused == paused_) return false;
  const ComposedFrame frame = ComposeFrame(animation_, current);
  pixels_ = RenderStage(frame.rgba, static_cast<int>(animation_.canvasWidth),
                        static_cast<int>(animation_.canvasHeight), scale_,
                        OverlayText(current, animation_.frames.size(), frame.delayMs, paused));
  // Recorded after drawing, so if composing throws, the old state still matches the old pixels.
  drawn_ = true;
  current_ = current;
  paused_ = paused;
  return true;
}

}  // namespace quillora::host
