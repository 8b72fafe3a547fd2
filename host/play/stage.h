#pragma once
// What the player's window shows: the composed canvas, scaled up by a whole factor,
// blended over a grey and white checkerboard (squares of kCheckerSquare window pixels),
// with an overlay at the top left (a dark band of kOverlayHeight rows with the text).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/export/animation.h"

namespace quillora::host {

inline constexpr int kCheckerSquare = 8;
inline constexpr std::uint8_t kCheckerDark = 204;
inline constexpr std::uint8_t kCheckerLight = 255;
inline constexpr int kOverlayHeight = 16;

// The checkerboard's grey at window pixel (x, y).
[[nodiscard]] constexpr std::uint8_t CheckerAt(int x, int y) noexcept {
  return ((x / kCheckerSquare + y / kCheckerSquare) % 2 == 0) ? kCheckerLight : kCheckerDark;
}

// Pixels as 0xAARRGGBB words, (canvasWidth * scale) x (canvasHeight * scale), rows
// top-down. rgba is the composed canvas, straight alpha.
[[nodiscard]] std::vector<std::uint32_t> RenderStage(const std::vector<std::uint8_t>& rgba,
                                                     int canvasWidth, int canvasHeight, int scale,
                                                     std::string_view overlay);

// The window's picture for the playback's state, drawn again only when the frame or
// the pause changes. The animation must outlive the view.
class StageView {
 public:
  StageView(const Animation& animation, int scale) : animation_(animation), scale_(scale) {}

  // Draws the stage for frame `current` when it or `paused` differ from what is drawn;
  // returns whether it drew.
  bool Refresh(std::size_t current, bool paused);

  [[nodiscard]] const std::vector<std::uint32_t>& Pixels() const noexcept { return pixels_; }
  [[nodiscard]] int Width() const noexcept {
    return static_cast<int>(animation_.canvasWidth) * scale_;
  }
  [[nodiscard]] int Height() const noexcept {
    return static_cast<int>(animation_.canvasHeight) * scale_;
  }

 private:
  const Animation& animation_;
  int scale_ = 1;
  bool drawn_ = false;
  std::size_t current_ = 0;
  bool paused_ = false;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace quillora::host
