/*
 * Keeps the current frame and the time it ends. Advancing adds delays to that deadline instead of
 * restarting from the clock, so a late call does not make playback drift; resuming from a pause
 * does restart it.
 */
#include "host/play/playback.h"

#include <stdexcept>

namespace quillora::host {

Playback::Playback(std::vector<std::int64_t> delaysMs, std::uint32_t loops, std::int64_t nowMs)
    : delaysMs_(std::move(delaysMs)), loops_(loops) {
  if (delaysMs_.empty()) throw std::invalid_argument("an animation without frames cannot play");
  dueMs_ = nowMs + delaysMs_[0];
}

void Playback::Advance(std::int64_t nowMs) {
  // A pass of zero delays would never let time move on: it ends the loop here.
  std::size_t stepsWithoutTime = 0;
  while (!paused_ && !finished_ && nowMs >= dueMs_) {
    if (current_ + 1 < delaysMs_.size()) {
      ++current_;
    } else {
      ++passes_;
      if (loops_ != 0 && passes_ >= loops_) {
        // The last frame stays current, and later pauses and steps are ignored.
        finished_ = true;
        return;
      }
      current_ = 0;
    }
    stepsWithoutTime = delaysMs_[current_] == 0 ? stepsWithoutTime + 1 : 0;
    if (stepsWithoutTime > delaysMs_.size()) {
      dueMs_ = nowMs + 1;
      return;
    }
    // With delays 100 and 50 from time 0, a call at 120 shows frame 1, due at 150.
    dueMs_ += delaysMs_[current_];
  }
}

void Playback::TogglePause(std::int64_t nowMs) {
  if (finished_) return;
  paused_ = !paused_;
  if (!paused_) dueMs_ = nowMs + delaysMs_[current_];  // the frame gets its full delay again
}

void Playback::Step(int by) {
  if (finished_) return;
  paused_ = true;
  const auto count = static_cast<std::int64_t>(delaysMs_.size());
  // Adding count keeps a step back from going negative: from 0 of 4, (-1 + 4) % 4 = 3.
  current_ = static_cast<std::size_t>(((static_cast<std::int64_t>(current_) + by) % count + count) %
                                      count);
}

}  // namespace quillora::host
