#pragma once
// Plays an animation in a window of its own until its passes are done or the window is
// closed: the composed canvas over a checkerboard, scaled by a whole factor, with an
// overlay of frame number and delay. Space pauses and resumes, the left and right
// arrows step (and pause), Escape or Q closes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/export/animation.h"

namespace quillora::host {

class PlayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PlayOptions {
  std::uint32_t loops = 0;  // passes before the window closes; 0: until closed
  int scale = 1;            // 1..8
};

inline constexpr int kMaxScale = 8;

// The overlay's text: "3/14 100ms", with " ||" while paused.
[[nodiscard]] std::string OverlayText(std::size_t index, std::size_t count, std::int64_t delayMs,
                                      bool paused);

// options.scale after checking it and the window's size against kMaxCanvasSide; throws
// PlayError when either is out of range or the animation has no frames.
[[nodiscard]] int CheckedScale(const Animation& animation, const PlayOptions& options);

// Throws PlayError when no window can be opened (no display) or the scaled canvas is
// too large.
void PlayAnimation(const Animation& animation, const PlayOptions& options);

}  // namespace quillora::host
