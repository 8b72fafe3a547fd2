/*
 * Turns one frame into a picture of the whole canvas. A frame that matches the canvas is copied as
 * it is and keeps its stored PNG; for any other, the visible part of each row is copied onto a
 * transparent canvas.
 */
#include "host/export/composer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/plugin_error.h"

namespace quillora::host {

bool FillsCanvas(const Animation& animation, const AnimationFrame& frame) noexcept {
  return frame.x == 0 && frame.y == 0 && frame.width == animation.canvasWidth &&
         frame.height == animation.canvasHeight;
}

ComposedFrame ComposeFrame(const Animation& animation, std::size_t index) {
  const AnimationFrame& frame = animation.frames.at(index);
  // The copies below rely on this size. Widening the first factor keeps the product out of 32-bit
  // arithmetic.
  if (frame.rgba.size() != std::size_t{frame.width} * frame.height * 4) {
    throw PluginError("frame " + std::to_string(frame.number) + " (\"" + frame.image +
                      "\"): " + std::to_string(frame.rgba.size()) + " bytes of pixels for " +
                      std::to_string(frame.width) + " x " + std::to_string(frame.height));
  }
  ComposedFrame composed;
  composed.number = frame.number;
  composed.delayMs = frame.delayMs;
  const std::int64_t canvasWidth = animation.canvasWidth;
  const std::int64_t canvasHeight = animation.canvasHeight;
  if (FillsCanvas(animation, frame)) {
    composed.rgba = frame.rgba;
    // A view, not a copy: the animation must outlive the result and keep this buffer unchanged.
    composed.storedPng = frame.png;
    return composed;
  }
  composed.rgba.assign(static_cast<std::size_t>(canvasWidth * canvasHeight * 4), 0);
  // The part of the bitmap that lies on the canvas, in canvas coordinates.
  const std::int64_t left = std::max<std::int64_t>(frame.x, 0);
  const std::int64_t top = std::max<std::int64_t>(frame.y, 0);
  const std::int64_t right = std::min<std::int64_t>(frame.x + frame.width, canvasWidth);
  const std::int64_t bottom = std::min<std::int64_t>(frame.y + frame.height, canvasHeight);
  // A frame wholly outside leaves the canvas transparent. Without this return, a negative width
  // would become a huge byte count.
  if (left >= right || top >= bottom) return composed;
  const auto rowBytes = static_cast<std::size_t>((right - left) * 4);
  for (std::int64_t y = top; y < bottom; ++y) {
    // Skips the clipped pixels: at x = -2, a bitmap 5 wide on a canvas 4 wide has left 0 and right
    // 3, so its first row copies 12 bytes from byte 8.
    const std::size_t from =
        static_cast<std::size_t>(((y - frame.y) * frame.width + (left - frame.x)) * 4);
    const std::size_t to = static_cast<std::size_t>((y * canvasWidth + left) * 4);
    std::memcpy(composed.rgba.data() + to, frame.rgba.data() + from, rowBytes);
  }
  return composed;
}

}  // namespace quillora::host
