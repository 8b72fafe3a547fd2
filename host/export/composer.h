#pragma once
// Puts an animation's frames on its canvas: each frame on a fresh transparent canvas of
// canvasWidth x canvasHeight at its (x, y), clipped to the canvas. Every frame stands for
// the whole picture at its time, so nothing of the frame before shows through.
//
// One frame is composed at a time: an export holds one canvas, not all of them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/export/animation.h"

namespace quillora::host {

struct ComposedFrame {
  std::int64_t number = 0;
  std::int64_t delayMs = 0;
  std::vector<std::uint8_t> rgba;  // canvasWidth * canvasHeight * 4, straight alpha
  // The stored PNG file when the frame is the canvas as it stands (at 0, 0, canvas-sized):
  // then its bytes are the composed picture. Empty otherwise. Points into the Animation.
  std::span<const std::uint8_t> storedPng;
};

// Composes frame `index` (showing order). Throws PluginError when the frame's pixel
// buffer does not hold width * height pixels.
[[nodiscard]] ComposedFrame ComposeFrame(const Animation& animation, std::size_t index);

// True when the frame covers the canvas exactly, so that composing changes nothing.
[[nodiscard]] bool FillsCanvas(const Animation& animation, const AnimationFrame& frame) noexcept;

}  // namespace quillora::host
