/*
 * Decodes a payload in two whole steps, container to record stream and then stream to image set,
 * under limits the caller may supply. SettingsFrom checks the caller's struct and spreads its
 * members over the limits of the two decoders. DecodePayload takes that result and uses one budget
 * for both steps, so what the record stream takes is no longer there for the image set.
 */
#include "velmara/payload_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imageset/memory_budget.h"
#include "velmara/status_error.h"

namespace velmara_internal {

VelmaraLimits DefaultLimits() {
  VelmaraLimits limits{};
  limits.size = sizeof(VelmaraLimits);
  limits.helperThreads = 0;
  limits.memoryBudget = VELMARA_DEFAULT_MEMORY_BUDGET;
  limits.maxStreamSize = VELMARA_DEFAULT_MAX_STREAM_SIZE;
  limits.maxExpansion = VELMARA_DEFAULT_MAX_EXPANSION;
  limits.maxRecords = VELMARA_DEFAULT_MAX_RECORDS;
  limits.maxEntries = VELMARA_DEFAULT_MAX_ENTRIES;
  limits.maxBitmaps = VELMARA_DEFAULT_MAX_BITMAPS;
  limits.maxWidth = VELMARA_DEFAULT_MAX_WIDTH;
  limits.maxHeight = VELMARA_DEFAULT_MAX_HEIGHT;
  return limits;
}

DecodeSettings SettingsFrom(const VelmaraLimits* given) {
  // The defaults stand only when given is NULL. Otherwise the copy below replaces them all, so a
  // zero member means zero and not the default.
  VelmaraLimits limits = DefaultLimits();
  if (given != nullptr) {
    // Tested before the copy, which takes sizeof(VelmaraLimits) bytes from the caller: a shorter
    // struct would be read past its end.
    if (given->size < sizeof(VelmaraLimits)) {
      Throw(VELMARA_STATUS_INVALID_ARGUMENT,
            "limits->size is " + std::to_string(given->size) + ", smaller than the " +
                std::to_string(sizeof(VelmaraLimits)) + " bytes of VelmaraLimits");
    }
    // Members past the ones this library knows belong to a later minor; they are ignored.
    std::memcpy(&limits, given, sizeof(VelmaraLimits));
    if (std::any_of(std::begin(limits.reserved), std::end(limits.reserved),
                    [](std::uint32_t value) { return value != 0; })) {
      Throw(VELMARA_STATUS_INVALID_ARGUMENT, "limits->reserved must be zero");
    }
  }
  DecodeSettings settings;
  settings.memoryBudget = limits.memoryBudget;
  settings.helperThreads = limits.helperThreads;
  settings.container.maxUncompressedSize = limits.maxStreamSize;
  settings.container.maxExpansion = limits.maxExpansion;
  settings.imageSet.maxRecords = limits.maxRecords;
  settings.imageSet.maxEntries = limits.maxEntries;
  settings.imageSet.maxBitmaps = limits.maxBitmaps;
  settings.imageSet.memoryBudget = limits.memoryBudget;
  settings.imageSet.png.maxWidth = limits.maxWidth;
  settings.imageSet.png.maxHeight = limits.maxHeight;
  return settings;
}

quillora::imageset::ImageSet DecodePayload(std::span<const std::byte> payload,
                                           const DecodeSettings& settings,
                                           const quillora::imageset::BitmapReady& onBitmap) {
  quillora::imageset::MemoryBudget budget(settings.memoryBudget);
  const auto header = quillora::resources::ParseLzmaAloneHeader(payload, settings.container);
  // Charged from the size the header states, before the decoder runs: with a budget of 1000 bytes,
  // a stated 1500 is over it before the stream exists.
  budget.Charge(header.uncompressedSize, "the record stream");
  const std::vector<std::byte> stream =
      quillora::resources::DecodeLzmaAlone(payload, settings.container);
  return quillora::imageset::DecodeImageSet(stream, settings.imageSet, &budget, onBitmap);
}

}  // namespace velmara_internal
