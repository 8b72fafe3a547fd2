#pragma once
// The animation of a decoded image set: its "config" description parsed and checked
// against its "bitmaps", with each frame tied to the position of its bitmap. What a host
// reads through Velmara_ImageSetAnimation and Velmara_ImageSetFrame.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageset/animation_config.h"
#include "imageset/image_set.h"

namespace quillora::imageset {

struct ImageSetAnimation {
  AnimationConfig config;
  std::size_t bitmapsEntry = 0;          // the position of "bitmaps" in the image set
  std::vector<std::size_t> bitmapIndex;  // per frame: its bitmap's position in "bitmaps"
  std::int64_t totalDelay = 0;           // the sum of the delays: one pass, in milliseconds
};

// Parses the "config" text and checks it with ParseAnimationConfig and
// CheckAnimationConfig against the keys of "bitmaps", and every bitmap against MaxSize_W x
// MaxSize_H. Throws ImageSetError (DESCRIPTION_INVALID) naming the rule, and the frame or
// bitmap, that does not hold, also when either entry is missing or of another kind.
[[nodiscard]] ImageSetAnimation ReadImageSetAnimation(const ImageSet& imageSet);

}  // namespace quillora::imageset
