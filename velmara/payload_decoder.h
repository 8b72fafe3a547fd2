#pragma once
// The whole decode of a payload stream: the caller's limits checked and turned into the
// modules' own, one memory budget for the record stream, the byte arrays and the pixels,
// the container and then the image set.

#include <cstddef>
#include <cstdint>
#include <span>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"
#include "velmara/velmara.h"

namespace velmara_internal {

struct DecodeSettings {
  std::uint64_t memoryBudget = VELMARA_DEFAULT_MEMORY_BUDGET;
  std::uint32_t helperThreads = 0;
  quillora::resources::LzmaDecodeLimits container;
  quillora::imageset::ImageSetDecodeLimits imageSet;
};

// The defaults, as Velmara_DefaultLimits gives them.
[[nodiscard]] VelmaraLimits DefaultLimits();

// The settings of limits (NULL: the defaults). Throws StatusError (INVALID_ARGUMENT) for a
// size smaller than the first version of VelmaraLimits or reserved members that are not
// zero.
[[nodiscard]] DecodeSettings SettingsFrom(const VelmaraLimits* limits);

// Decodes the container and the image set inside it within settings. Throws the
// modules' errors (ContainerError, ImageSetError), each with its status.
[[nodiscard]] quillora::imageset::ImageSet DecodePayload(
    std::span<const std::byte> payload, const DecodeSettings& settings,
    const quillora::imageset::BitmapReady& onBitmap);

}  // namespace velmara_internal
