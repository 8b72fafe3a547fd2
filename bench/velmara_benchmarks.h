#pragma once
// The cold call's child side: the bench runs itself with this flag, makes one GetImages
// call in its fresh process and prints the microseconds it took.

namespace quillora::bench {

inline constexpr char kColdCallFlag[] = "--quillora-cold-call";

[[nodiscard]] int ColdCall();

}  // namespace quillora::bench
