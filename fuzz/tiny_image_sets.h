#pragma once
// Tiny but valid inputs of every layer, made with the project's own writers: frames of a
// few pixels, descriptions of a few frames, image sets of them. Seeds for the fuzz
// targets and valid starting points inside them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageset/animation_config.h"
#include "imageset/image_set.h"

namespace quillora::fuzz {

// A frame of width x height with a gradient, a transparent corner and half-transparent
// pixels, so that every channel varies; its PNG in the stored form.
[[nodiscard]] imageset::Bitmap Frame(std::uint32_t width, std::uint32_t height);

// A description of `frames` frames "1.png", ... of size x size.
[[nodiscard]] imageset::AnimationConfig Config(std::size_t frames, std::int64_t size);

// An image set of the stored shape with `frames` frames of i x 2 pixels.
[[nodiscard]] imageset::ImageSet TinyImageSet(std::size_t frames);

// TinyImageSet(frames) as a payload: its record stream in an LZMA-Alone container.
[[nodiscard]] std::vector<std::byte> TinyPayload(std::size_t frames);

}  // namespace quillora::fuzz
