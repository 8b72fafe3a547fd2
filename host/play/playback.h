#pragma once
// The player's clock, apart from any window: which frame shows at a time, pausing,
// stepping, and the end after a number of passes. Times are milliseconds from any
// fixed start, as the caller's clock gives them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillora::host {

class Playback {
 public:
  // delaysMs in showing order (not empty); loops: passes before the end, 0 for forever.
  Playback(std::vector<std::int64_t> delaysMs, std::uint32_t loops, std::int64_t nowMs);

  // Moves the clock to nowMs, past every frame whose delay has run out (several when the
  // caller was late). Paused, nothing moves.
  void Advance(std::int64_t nowMs);

  void TogglePause(std::int64_t nowMs);

  // Pauses and shows the next (+1) or previous (-1) frame, wrapping around.
  void Step(int by);

  [[nodiscard]] std::size_t Current() const noexcept { return current_; }
  [[nodiscard]] bool Paused() const noexcept { return paused_; }
  // True once the last pass has ended (never while paused or when looping forever).
  [[nodiscard]] bool Finished() const noexcept { return finished_; }
  // When the current frame ends, for waiting; meaningless while paused or finished.
  [[nodiscard]] std::int64_t NextChangeMs() const noexcept { return dueMs_; }

 private:
  std::vector<std::int64_t> delaysMs_;
  std::uint32_t loops_ = 0;
  std::uint32_t passes_ = 0;
  std::size_t current_ = 0;
  std::int64_t dueMs_ = 0;
  bool paused_ = false;
  bool finished_ = false;
};

}  // namespace quillora::host
