/*
 * Builds the overlay's one line, turning the zero-based index into a count from one: "1/5 80ms
 * ||".
 */
#include <string>

#include "host/play/player.h"

namespace quillora::host {

std::string OverlayText(std::size_t index, std::size_t count, std::int64_t delayMs, bool paused) {
  return std::to_string(index + 1) + "/" + std::to_string(count) + " " + std::to_string(delayMs) +
         "ms" + (paused ? " ||" : "");
}

}  // namespace quillora::host
