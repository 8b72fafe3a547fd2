#pragma once
// What the decode benchmarks share: the stream's name, the limits they decode with, and
// the cold call's child side (the bench runs itself with kColdCallFlag, makes one
// GetImages call in its fresh process and prints the microseconds it took).

#include <cstdint>

#include "velmara/velmara.h"

namespace quillora::bench {

inline constexpr char kColdCallFlag[] = "--quillora-cold-call";
inline constexpr char kStreamName[] = "DllTemplate.Images.lzma";

// Velmara's default limits with helperThreads, and memoryBudget when not 0.
[[nodiscard]] VelmaraLimits Limits(std::uint32_t helperThreads, std::uint64_t memoryBudget = 0);

[[nodiscard]] int ColdCall();

}  // namespace quillora::bench
