// What both windows (SDL2, Win32) share: the overlay's text, and the checks before a window
// opens.

#include <string>

#include "host/export/read_animation.h"
#include "host/play/player.h"

namespace quillora::host {

// index counts from zero and is shown from one; the paused mark goes last, so the rest of the text
// keeps its place.
std::string OverlayText(std::size_t index, std::size_t count, std::int64_t delayMs, bool paused) {
  return std::to_string(index + 1) + "/" + std::to_string(count) + " " + std::to_string(delayMs) +
         "ms" + (paused ? " ||" : "");
}

// PlayAnimation calls this first, so a refusal comes before a window exists.
int CheckedScale(const Animation& animation, const PlayOptions& options) {
  if (animation.frames.empty()) throw PlayError("the animation has no frames");
  if (options.scale < 1 || options.scale > kMaxScale) {
    throw PlayError("scale " + std::to_string(options.scale) + " is outside 1 to " +
                    std::to_string(kMaxScale));
  }
  // Widened to 64 bits before multiplying, so a huge canvas cannot wrap round to a small size and
  // pass the limit below. A canvas 300 wide at scale 2 is tested as 600.
  const std::int64_t width = std::int64_t{animation.canvasWidth} * options.scale;
  const std::int64_t height = std::int64_t{animation.canvasHeight} * options.scale;
  if (width > kMaxCanvasSide || height > kMaxCanvasSide) {
    throw PlayError("a window of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is too large; use a smaller --scale");
  }
  return options.scale;
}

}  // namespace quillora::host
