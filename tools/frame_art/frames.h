#pragma once
// The animation's 14 poses, in frame order.

#include <array>

#include "tools/frame_art/figure.h"

namespace quillora::frame_art {

inline constexpr int kFrameCount = 14;

[[nodiscard]] std::array<Pose, kFrameCount> FramePoses();

}  // namespace quillora::frame_art
