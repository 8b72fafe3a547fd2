#pragma once
// The AnimationConfig: the JSON description under "config" that orders the frames and gives
// each its image, position and delay.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmara/velmara.h"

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

// The ranges of the description's values. Delay is a count of milliseconds, up to an
// hour; the canvas is at most 65,535 pixels a side (what a 16-bit host canvas holds, far
// beyond any frame the decode limits let through); positions, offsets and the layer are
// 32-bit on every host; every frame names a bitmap of its own, so there are at most as
// many frames as a decode allows bitmaps.
inline constexpr std::int64_t kMaxDelay = 3'600'000;
inline constexpr std::int64_t kMaxCanvasSize = 65'535;
inline constexpr std::int64_t kMinDescriptionValue = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kMaxDescriptionValue = std::numeric_limits<std::int32_t>::max();
inline constexpr std::size_t kMaxFrames = VELMARA_DEFAULT_MAX_BITMAPS;
inline constexpr std::size_t kMaxDescriptionBytes = std::size_t{1} << 20;

// Parses the JSON text (any formatting, at most kMaxDescriptionBytes). Every member must
// be present with its JSON type and within its range above; unknown members are refused;
// Frames holds 1 to kMaxFrames elements. Throws ImageSetError (DESCRIPTION_INVALID)
// with the first problem, naming the member and the frame ("frame 3 of Frames: ...",
// frames counted from 1).
[[nodiscard]] AnimationConfig ParseAnimationConfig(std::string_view text);

// The same reading, going on past each problem (a wrong type, a value out of range) so
// that every problem is appended to problems at once; nullopt when there was any. partial,
// when given, receives what could be read all the same (a member with a problem left 0 or
// empty), so that a caller can still compare the frames it names with the files.
[[nodiscard]] std::optional<AnimationConfig> ReadAnimationConfig(
    std::string_view text, std::vector<std::string>& problems, AnimationConfig* partial = nullptr);

// Checks the rules that tie the description to the frames: Frame runs 1..n in array
// order, Image is the number followed by ".png", every image key is named exactly once,
// and the maximum size is positive. Throws ImageSetError (DESCRIPTION_INVALID).
void CheckAnimationConfig(const AnimationConfig& config, std::span<const std::string> imageKeys);

// The same rules, every broken one appended to problems.
void FindAnimationConfigProblems(const AnimationConfig& config,
                                 std::span<const std::string> imageKeys,
                                 std::vector<std::string>& problems);

// The stored text form: two-space indent, one member or element per line, CR LF line
// ends, no line end after the final brace.
[[nodiscard]] std::string WriteAnimationConfigText(const AnimationConfig& config);

}  // namespace quillora::imageset
