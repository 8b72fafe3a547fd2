// The pools of threads (the frames' conversion, the decode's helpers) size themselves by
// the cores the process may run on, not by the machine's: inside a cpuset of one core
// there is one.

#include "base/available_cores.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__linux__)
#include <sched.h>
#endif

namespace quillora {
namespace {

#if defined(__linux__)
TEST(AvailableCoresDeathTest, FollowsTheAffinityMask) {
  // A process of its own, whose first question is asked after its mask is set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The first core the process has now, which a cpuset that leaves out core 0 allows.
        cpu_set_t mask;
        CPU_ZERO(&mask);
        if (sched_getaffinity(0, sizeof mask, &mask) != 0) std::_Exit(99);
        int first = 0;
        while (!CPU_ISSET(first, &mask)) ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::_Exit(99);
        std::_Exit(static_cast<int>(AvailableCores()));
      },
      ::testing::ExitedWithCode(1), "");
}
#endif

TEST(AvailableCores, IsAtLeastOne) { EXPECT_GE(AvailableCores(), 1u); }

}  // namespace
}  // namespace quillora
