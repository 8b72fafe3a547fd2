#pragma once
// Small animations built in code for the export and play tests.

#include <cstdint>
#include <string>
#include <vector>

#include "host/export/animation.h"

namespace quillora::host::testing {

// A width x height bitmap whose pixel (x, y) is (x, y, seed, 255), so that every pixel
// says where it came from.
inline AnimationFrame CodedFrame(std::int64_t number, std::uint32_t width, std::uint32_t height,
                                 std::uint8_t seed, std::int64_t x = 0, std::int64_t y = 0,
                                 std::int64_t delayMs = 100) {
  AnimationFrame frame;
  frame.number = number;
  frame.image = std::to_string(number) + ".png";
  frame.x = x;
  frame.y = y;
  frame.delayMs = delayMs;
  frame.width = width;
  frame.height = height;
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t column = 0; column < width; ++column) {
      frame.rgba.insert(frame.rgba.end(), {static_cast<std::uint8_t>(column),
                                           static_cast<std::uint8_t>(row), seed, 255});
    }
  }
  return frame;
}

inline Animation CodedAnimation(std::uint32_t width, std::uint32_t height,
                                const std::vector<std::int64_t>& delaysMs) {
  Animation animation;
  animation.name = "Coded";
  animation.version = "1.0";
  animation.canvasWidth = width;
  animation.canvasHeight = height;
  for (std::size_t i = 0; i < delaysMs.size(); ++i) {
    animation.frames.push_back(CodedFrame(static_cast<std::int64_t>(i + 1), width, height,
                                          static_cast<std::uint8_t>(i * 40), 0, 0, delaysMs[i]));
  }
  return animation;
}

}  // namespace quillora::host::testing
