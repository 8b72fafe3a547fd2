#pragma once
// From poses to finished frames: render the figure with Cairo, lay the ground shadow under
// it, and turn the result into straight-alpha RGBA in the exact values the frames promise.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/frame_art/figure.h"

namespace quillora::frame_art {

inline constexpr int kFrameSize = 300;

// Premultiplied RGBA, 0 to 255, rows top-down.
struct Layer {
  std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(kFrameSize * kFrameSize * 4);
  [[nodiscard]] std::uint8_t Alpha(int x, int y) const {
    return rgba[(y * kFrameSize + x) * 4 + 3];
  }
};

[[nodiscard]] Layer RenderFigure(const Pose& pose);

// The ground shadow: a flat ellipse cut off above row 273 and halfway through row 295.
// Pixels it covers fully take the shadow's exact colour; the others along its edge get a
// share of its alpha. The figure's feet are the same in every frame, so the shadow's
// visible core is too.
inline constexpr std::uint8_t kShadowGrey = 50;
inline constexpr std::uint8_t kShadowAlpha = 127;
inline constexpr int kShadowTopRow = 273;
inline constexpr int kShadowFringeRow = 295;
inline constexpr int kShadowCorePixels = 631;

struct Shadow {
  std::vector<float> coverage = std::vector<float>(kFrameSize * kFrameSize);  // 0 to 1
};

[[nodiscard]] Shadow MakeShadow(double halfWidth);

// The figure over the shadow, in straight alpha; every fully transparent pixel is (0,0,0,0).
[[nodiscard]] std::vector<std::uint8_t> Compose(const Layer& figure, const Shadow& shadow);

// Pixels of exactly (50, 50, 50, 127).
[[nodiscard]] std::size_t CountShadowCore(const std::vector<std::uint8_t>& rgba);

// Finds the shadow width that leaves exactly kShadowCorePixels of core visible around the
// feet in the given frame. Throws if no width does.
[[nodiscard]] Shadow FitShadow(const Layer& figure);

}  // namespace quillora::frame_art
