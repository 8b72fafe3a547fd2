#pragma once
// The AnimationConfig: the JSON description under "config" that orders the frames and gives
// each its image, position and delay.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::imageset {

struct FrameSpec {
  std::int64_t Frame = 0;
  std::string Image;
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t Delay = 0;

  friend bool operator==(const FrameSpec&, const FrameSpec&) = default;
};

struct AnimationConfig {
  std::int64_t MaxSize_H = 0;
  std::int64_t MaxSize_W = 0;
  std::int64_t Repeat_Offset_X = 0;
  std::int64_t Repeat_Offset_Y = 0;
  std::int64_t Layer = 0;
  std::vector<FrameSpec> Frames;

  friend bool operator==(const AnimationConfig&, const AnimationConfig&) = default;
};

// Parses the JSON text (any formatting). Every member must be present with its JSON type;
// unknown members are refused. Throws ImageSetError naming the member and the frame.
[[nodiscard]] AnimationConfig ParseAnimationConfig(std::string_view text);

// Checks the rules that tie the description to the frames: Frame runs 1..n in array
// order, Image is the number followed by ".png", every image key is named exactly once,
// and the maximum size is positive. Throws ImageSetError.
void CheckAnimationConfig(const AnimationConfig& config, std::span<const std::string> imageKeys);

// The stored text form: two-space indent, one member or element per line, CR LF line
// ends, no line end after the final brace.
[[nodiscard]] std::string WriteAnimationConfigText(const AnimationConfig& config);

}  // namespace quillora::imageset
