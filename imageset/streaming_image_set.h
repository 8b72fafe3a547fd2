#pragma once
// Decoding an image set while its record stream is still arriving. The records are read
// as their bytes come; as soon as the records read so far lead from the root to a
// bitmap's Data array, and that array is complete, its PNG file is decoded (on the calling
// thread, or by helper threads while the stream goes on), and the caller hears of it in
// stored order. All pixels and PNG files of the set go into one PixelBlock. When the
// stream has ended the usual binder checks everything and takes the decoded bitmaps.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/memory_budget.h"
#include "base/status_error.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "records/nrbf_reader.h"

namespace quillora::imageset {

// Called on the calling thread as each bitmap's pixels are complete, in stored order
// (entries, then bitmaps within each dictionary); index is the bitmap's position in its
// dictionary. key and bitmap stay valid as long as the decoded image set does. Returning
// false stops the decode with DecodeCancelled.
using BitmapReady =
    std::function<bool(std::string_view key, const Bitmap& bitmap, std::size_t index)>;

// The bytes of pixels that waiting bitmaps must add up to before a helper thread is
// started for them: below it, starting and joining a thread costs the calling thread more
// than decoding them itself (bench/helper_grain_benchmarks.cpp measures both).
inline constexpr std::size_t kDefaultHelperGrain = std::size_t{256} << 10;

struct StreamingDecodeOptions {
  // 0: everything on the calling thread. N: up to N threads of its own (no more than
  // the cores there are) decode bitmaps while the stream is still being read; all are
  // joined before the decode returns.
  std::uint32_t helperThreads = 0;
  // A helper is started only when the bitmaps waiting for one state at least this many
  // bytes of pixels; until then they wait, and what no helper takes is decoded on the
  // calling thread once the stream is read. 0: a helper for the first bitmap waiting.
  std::size_t helperGrain = kDefaultHelperGrain;
  // Address space to reserve for the set's pixels and PNG files (a bound, not a use).
  std::size_t pixelReserve = std::size_t{1} << 30;
  BitmapReady onBitmap;
  // When set, every byte array, PNG file and bitmap's pixels is charged to it before it is
  // allocated: the decode then never holds more than the budget allows.
  MemoryBudget* budget = nullptr;
};

// The caller's onBitmap asked to stop.
class DecodeCancelled : public StatusError {
 public:
  explicit DecodeCancelled(const std::string& message)
      : StatusError(VELMARA_STATUS_CANCELLED, message) {}
};

// The result and every failure are those of DecodeImageSet over the complete stream, as
// long as the stream arrives whole: a failure of source itself ends the decode with that
// failure. stream spans the stream's final size; source fills it front to back.
[[nodiscard]] ImageSet DecodeImageSetStreaming(std::span<const std::byte> stream,
                                               records::GrowingStream& source,
                                               const ImageSetDecodeLimits& limits,
                                               const StreamingDecodeOptions& options);

// Calls onBitmap for the bitmaps of imageSet in stored order from the from-th on (0-based,
// over all dictionaries), with keys that point into imageSet's entries (which stay in
// place when the set is moved). Throws DecodeCancelled when onBitmap returns false.
void AnnounceBitmaps(const ImageSet& imageSet, std::size_t from, const BitmapReady& onBitmap);

}  // namespace quillora::imageset
