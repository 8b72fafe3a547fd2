/*
 * Feeds a Playback chosen clock values, so no test waits for real time. The constructor takes
 * frame delays in milliseconds, a number of passes where 0 loops forever, and the start time;
 * Advance then moves to a given time, and the tests read the state that results. TogglePause and
 * Step change that state between Advance calls.
 */
#include "host/play/playback.h"

#include <gtest/gtest.h>

namespace quillora::host {
namespace {

TEST(Playback, ShowsEachFrameForItsDelayAndEndsAfterItsPasses) {
  Playback playback({100, 20, 300}, 2, 1000);
  const std::pair<std::int64_t, std::size_t> timeline[] = {
      {1000, 0}, {1099, 0}, {1100, 1}, {1119, 1}, {1120, 2}, {1419, 2},  // pass 1
      {1420, 0}, {1520, 1}, {1540, 2}, {1839, 2}};                       // pass 2
  for (const auto& [now, frame] : timeline) {
    playback.Advance(now);
    EXPECT_EQ(playback.Current(), frame) << "at " << now;
    EXPECT_FALSE(playback.Finished()) << "at " << now;
  }
  // One pass lasts 100 + 20 + 300 = 420 ms, so two passes from 1000 end exactly at 1840.
  playback.Advance(1840);
  EXPECT_TRUE(playback.Finished());
}

TEST(Playback, ALateClockSkipsTheFramesWhoseTimeHasGone) {
  Playback playback({100, 100, 100}, 0, 0);
  playback.Advance(250);
  EXPECT_EQ(playback.Current(), 2u);
  EXPECT_EQ(playback.NextChangeMs(), 300);
  playback.Advance(9'950);  // looping forever: 33 passes (9,900 ms) and 50 ms in
  EXPECT_EQ(playback.Current(), 0u);
  EXPECT_FALSE(playback.Finished());
}

TEST(Playback, PauseHoldsTheFrameAndResumingGivesItsFullDelay) {
  Playback playback({100, 100}, 0, 0);
  playback.Advance(50);
  playback.TogglePause(50);
  playback.Advance(5000);
  EXPECT_EQ(playback.Current(), 0u);
  EXPECT_TRUE(playback.Paused());
  // Resuming starts the 100 ms afresh: the change comes at 5100, not at 5050 for the 50 ms already
  // shown.
  playback.TogglePause(5000);
  playback.Advance(5099);
  EXPECT_EQ(playback.Current(), 0u);
  playback.Advance(5100);
  EXPECT_EQ(playback.Current(), 1u);
}

TEST(Playback, StepsPauseAndWrapAround) {
  Playback playback({100, 100, 100}, 1, 0);
  playback.Step(-1);
  EXPECT_EQ(playback.Current(), 2u);
  EXPECT_TRUE(playback.Paused());
  playback.Step(1);
  EXPECT_EQ(playback.Current(), 0u);
  playback.Step(1);
  // Step left the playback paused, so passing the end of its single pass does not finish it.
  playback.Advance(1'000'000);
  EXPECT_EQ(playback.Current(), 1u);
  EXPECT_FALSE(playback.Finished());
}

TEST(Playback, ZeroDelaysNeitherHangNorEndALoopForever) {
  Playback forever({0, 0}, 0, 0);
  forever.Advance(1000);  // returns: time has to move for the next frame
  EXPECT_FALSE(forever.Finished());
  EXPECT_GT(forever.NextChangeMs(), 1000);
  Playback once({0, 0, 0}, 1, 0);
  // Delays that add up to nothing end the pass at the start time itself.
  once.Advance(0);
  EXPECT_TRUE(once.Finished());
}

TEST(Playback, NoFramesIsAnError) { EXPECT_THROW(Playback({}, 0, 0), std::invalid_argument); }

}  // namespace
}  // namespace quillora::host
