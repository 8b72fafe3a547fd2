#pragma once
// An animation as the exporters and the player see it: a canvas, and frames in showing
// order, each a straight-alpha RGBA bitmap placed at (x, y) and shown for a delay. It
// owns its bytes and knows nothing of where they came from, so that a composer or an
// encoder can be fed from a plug-in file, a loaded plug-in or a test alike.

#include <cstdint>
#include <string>
#include <vector>

namespace quillora::host {

struct AnimationFrame {
  std::int64_t number = 0;  // Frame: 1-based, in showing order
  std::string image;        // the key of its bitmap, e.g. "1.png"
  std::int64_t x = 0;       // position on the canvas, may lie partly outside it
  std::int64_t y = 0;
  std::int64_t delayMs = 0;
  std::uint32_t width = 0;  // of the bitmap
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, rows top-down
  std::vector<std::uint8_t> png;   // the bitmap's PNG file as stored; may be empty
};

struct Animation {
  std::string name;
  std::string version;
  std::uint32_t canvasWidth = 0;   // MaxSize_W
  std::uint32_t canvasHeight = 0;  // MaxSize_H
  std::vector<AnimationFrame> frames;

  // The frames' delays in showing order.
  [[nodiscard]] std::vector<std::int64_t> DelaysMs() const {
    std::vector<std::int64_t> delays;
    delays.reserve(frames.size());
    for (const AnimationFrame& frame : frames) delays.push_back(frame.delayMs);
    return delays;
  }

  // One pass through the frames, in milliseconds.
  [[nodiscard]] std::int64_t TotalDelayMs() const noexcept {
    std::int64_t total = 0;
    for (const AnimationFrame& frame : frames) total += frame.delayMs;
    return total;
  }
};

}  // namespace quillora::host
