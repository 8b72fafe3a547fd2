#pragma once
// Millisecond delays in a coarser unit, rounded so that the running total stays right:
// the k-th frame ends at round(sum of the first k delays / unit), so no error builds up
// over the frames (nine frames of 15 ms become 2, 1, 2, 1, ... centiseconds, not 2 each).

#include <cstdint>
#include <span>
#include <vector>

namespace quillora::host {

// Rounds halves up. Delays must not be negative.
[[nodiscard]] std::vector<std::int64_t> CumulativelyRounded(std::span<const std::int64_t> delaysMs,
                                                            std::int64_t unitMs);

}  // namespace quillora::host
