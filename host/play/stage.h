#pragma once
// What the player's window shows: the composed canvas, scaled up by a whole factor,
// blended over a grey and white checkerboard (squares of kCheckerSquare window pixels),
// with an overlay at the top left (a dark band of kOverlayHeight rows with the text).

#include <cstdint>
#include <string_view>
#include <vector>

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

}  // namespace quillora::host
