#pragma once
// The host's reading of an image set's "config" text, the AnimationConfig: the frames in
// showing order, each with its image key, position and delay (milliseconds, as this host
// plays them), plus the maximum frame size, the layer and the repeat offsets.
//
// The host parses this text itself: it is the plug-in's data, and the host depends on
// nothing of the plug-in's but its exports and Velmara's C ABI.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::host {

struct FrameSpec {
  std::int64_t Frame = 0;
  std::string Image;
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t Delay = 0;  // milliseconds

  friend bool operator==(const FrameSpec&, const FrameSpec&) = default;
};

struct AnimationConfig {
  std::int64_t MaxSize_H = 0;
  std::int64_t MaxSize_W = 0;
  std::int64_t Repeat_Offset_X = 0;
  std::int64_t Repeat_Offset_Y = 0;
  std::int64_t Layer = 0;
  std::vector<FrameSpec> Frames;  // showing order

  // The length of one pass through the frames: the sum of the delays, in milliseconds.
  [[nodiscard]] std::int64_t TotalDuration() const noexcept;

  friend bool operator==(const AnimationConfig&, const AnimationConfig&) = default;
};

struct AnimationConfigLimits {
  std::size_t maxTextBytes = std::size_t{1} << 20;
  std::size_t maxFrames = 10'000;
  std::int64_t maxDelay = 3'600'000;  // one hour
  std::int64_t maxSize = 65'535;      // pixels, either axis
};

// Parses the text (any JSON formatting, members in any order). Every member must be
// present with its JSON type, integers must fit 64 bits, and no other member may appear.
// Checked besides: at least one frame and at most limits.maxFrames, a maximum size of 1
// to limits.maxSize on each axis, delays from 0 to limits.maxDelay. Throws PluginError
// naming the member and, inside Frames, the frame's array index.
[[nodiscard]] AnimationConfig ParseAnimationConfig(std::string_view text,
                                                   const AnimationConfigLimits& limits = {});

}  // namespace quillora::host
