#pragma once
// A payload of many frames, made at run time (nothing of it is committed): the animation's
// 14 frames over and over, each copy with its own light noise on the figure, so that every
// PNG file differs and is about as large as the real ones.

#include <cstddef>
#include <vector>

namespace quillora::bench {

// Made once per count and kept for the run.
[[nodiscard]] const std::vector<std::byte>& NoisyPayload(std::size_t frames);

}  // namespace quillora::bench
