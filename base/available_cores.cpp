/*
 * Caches the first answer for the life of the process, so a later change of the affinity mask is
 * not seen.
 */
#include "base/available_cores.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace quillora {
namespace {

unsigned AskCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  // hardware_concurrency may return 0 for unknown; max keeps the result at 1 or more.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned AvailableCores() {
  static const unsigned cores = AskCores();
  return cores;
}

}  // namespace quillora
