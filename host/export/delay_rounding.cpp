/*
 * Each delay becomes the difference between two rounded running totals, so the results add up to
 * the rounded total.
 */
#include "host/export/delay_rounding.h"

namespace quillora::host {

std::vector<std::int64_t> CumulativelyRounded(std::span<const std::int64_t> delaysMs,
                                              std::int64_t unitMs) {
  std::vector<std::int64_t> rounded;
  rounded.reserve(delaysMs.size());
  std::int64_t totalMs = 0;
  std::int64_t totalUnits = 0;
  for (const std::int64_t delay : delaysMs) {
    totalMs += delay;
    // Doubling keeps the half unit exact for odd units; 25 ms in units of 10 gives (50 + 10) / 20
    // = 3.
    const std::int64_t endUnits = (totalMs * 2 + unitMs) / (unitMs * 2);
    rounded.push_back(endUnits - totalUnits);
    totalUnits = endUnits;
  }
  return rounded;
}

}  // namespace quillora::host
