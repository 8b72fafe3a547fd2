// Frame images on arbitrary bytes: DecodeFramePng (any PNG to RGBA, small limits) and
// CheckFramePng (the stored form), within a memory budget. A finding is a decode holding
// more than its budget and 16 MiB (budget_oracle.h), anything but a StatusError, a bitmap
// that breaks its promises, a file the checker accepts but the decoder refuses, or a
// small decoded frame whose stored form (WriteFramePng) fails the checker or decodes to
// other pixels.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/memory_budget.h"
#include "base/status_error.h"
#include "fuzz/budget_oracle.h"
#include "fuzz/finding.h"
#include "png/frame_png.h"

namespace {

using quillora::fuzz::Finding;

namespace png = quillora::png;

// As large as Velmara's defaults allow, against a budget of half such a frame's pixels:
// the large seeds' pixels fit, their decoders' scratch beside them not always.
constexpr png::PngLimits kLimits{.maxWidth = 4096, .maxHeight = 4096};
constexpr std::uint64_t kBudget = std::uint64_t{32} << 20;
constexpr std::uint32_t kFrameSize = 300;               // the size of the animation's frames
constexpr std::size_t kMaxRewrittenPixels = 128 * 128;  // keeps the write-back cheap

bool Accepted(std::span<const std::byte> png, std::uint32_t width, std::uint32_t height) {
  try {
    png::CheckFramePng(png, width, height);
    return true;
  } catch (const quillora::StatusError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> png(reinterpret_cast<const std::byte*>(data), size);

  std::optional<png::DecodedFrame> bitmap;
  {
    // The pixels counted as the binder counts them, the decoder's scratch by the decoder.
    const quillora::fuzz::BudgetOracle oracle(kBudget);
    quillora::MemoryBudget budget(kBudget);
    try {
      budget.Charge(png::FrameRoomBound(png::ReadPngSize(png, kLimits)), "the pixels");
      bitmap = png::DecodeFramePng(png, kLimits, &budget);
    } catch (const quillora::StatusError&) {
    }
    oracle.Check();
  }

  // A file in the stored form is a PNG any decoder reads, at the size it was checked for.
  if (Accepted(png, kFrameSize, kFrameSize) &&
      (!bitmap || bitmap->width != kFrameSize || bitmap->height != kFrameSize)) {
    Finding("the checker accepts a file that does not decode at the checked size");
  }
  if (!bitmap) return 0;

  if (bitmap->width == 0 || bitmap->height == 0) Finding("a decoded bitmap without pixels");
  if (bitmap->width > kLimits.maxWidth || bitmap->height > kLimits.maxHeight) {
    Finding("a decoded bitmap larger than the limits");
  }
  if (bitmap->rgba.size() != std::size_t{bitmap->width} * bitmap->height * 4) {
    Finding("decoded pixels that do not match the size");
  }
  if (bitmap->width != kFrameSize || bitmap->height != kFrameSize) {
    static_cast<void>(Accepted(png, bitmap->width, bitmap->height));
  }

  // The stored form of what was decoded passes the checker and decodes to the same pixels.
  if (std::size_t{bitmap->width} * bitmap->height <= kMaxRewrittenPixels) {
    const std::vector<std::byte> rewritten =
        png::WriteFramePng(bitmap->rgba, bitmap->width, bitmap->height);
    if (!Accepted(rewritten, bitmap->width, bitmap->height)) {
      Finding("the checker refuses what WriteFramePng wrote");
    }
    if (png::DecodeFramePng(rewritten, kLimits).rgba != bitmap->rgba) {
      Finding("WriteFramePng's file decodes to other pixels");
    }
  }
  return 0;
}
