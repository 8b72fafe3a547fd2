// The streaming decode (records read while their bytes arrive, bitmaps decoded as soon as
// they can be, on helper threads or not, callbacks in stored order) against the decode of
// the complete stream, on arbitrary record streams, both within the same memory budget. A
// finding is a result or a failure message that differs from DecodeImageSet's (with a
// callback or helpers, a refusal over the budget may come at another allocation), a
// callback out of order or for a bitmap that the result does not hold, or either decode
// holding more than its budget and 16 MiB (budget_oracle.h). How many bytes arrive at a
// time, how many helpers run, whether they start for any bitmap (grain 0) or only for
// pixels worth a thread (the default grain), and whether a callback waits follow from the
// input's length, so that record streams are seeds as they stand.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/memory_budget.h"
#include "fuzz/budget_oracle.h"
#include "fuzz/finding.h"
#include "fuzz/image_set_limits.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "imageset/image_set_error.h"
#include "imageset/streaming_image_set.h"
#include "records/nrbf_reader.h"
#include "tests/imageset/trickle_stream.h"

namespace {

using quillora::fuzz::Finding;

namespace imageset = quillora::imageset;

const imageset::ImageSetDecodeLimits& kLimits = quillora::fuzz::kImageSetLimits;

struct Told {
  std::string key;
  std::size_t index;
  const std::uint8_t* rgba;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t step = std::size_t{1} << (size % 16);          // 1 byte to 32 KiB
  const auto helpers = static_cast<std::uint32_t>(size / 16 % 4);  // 0 to 3
  const bool callback = helpers > 0 || size / 64 % 2 == 0;
  const std::span<const std::byte> stream(reinterpret_cast<const std::byte*>(data), size);

  std::string referenceError;
  bool referenceOverBudget = false;
  imageset::ImageSet reference;
  {
    const quillora::fuzz::BudgetOracle oracle(kLimits.memoryBudget);
    try {
      reference = imageset::DecodeImageSet(stream, kLimits);
    } catch (const quillora::StatusError& error) {
      referenceError = error.what();
      referenceOverBudget = error.Status() == VELMARA_STATUS_OVER_LIMIT;
    }
    oracle.Check();
  }

  std::vector<Told> told;
  imageset::StreamingDecodeOptions options;
  options.helperThreads = helpers;
  options.helperGrain = size / 128 % 2 == 0 ? 0 : imageset::kDefaultHelperGrain;
  options.pixelReserve = std::size_t{64} << 20;
  if (callback) {
    options.onBitmap = [&told](std::string_view key, const imageset::Bitmap& bitmap,
                               std::size_t index) {
      told.push_back(Told{std::string(key), index, bitmap.rgba.data()});
      return true;
    };
  }
  quillora::MemoryBudget budget(kLimits.memoryBudget);
  options.budget = &budget;
  imageset::test::TrickleStream trickle(stream.size(), step);
  std::string streamingError;
  bool streamingOverBudget = false;
  imageset::ImageSet streamed;
  {
    const quillora::fuzz::BudgetOracle oracle(kLimits.memoryBudget);
    try {
      streamed = imageset::DecodeImageSetStreaming(stream, trickle, kLimits, options);
    } catch (const quillora::StatusError& error) {
      streamingError = error.what();
      streamingOverBudget = error.Status() == VELMARA_STATUS_OVER_LIMIT;
    }
    oracle.Check();
  }

  if (trickle.AskedPastEnd()) Finding("the reader asked for bytes past the stream's end");
  // Told as they are decoded, bitmaps are charged as they are decoded: a set over the
  // budget may be refused at another allocation than the binder's count, or for another
  // of its faults first. Known by the status, not the message, which may hold a NUL (a
  // key quoted in it) and so be cut short as a C string.
  if (callback && (referenceOverBudget || streamingOverBudget)) return 0;
  if (streamingError != referenceError) {
    std::fprintf(stderr, "reference: %s\nstreaming: %s\n", referenceError.c_str(),
                 streamingError.c_str());
    Finding("the streaming decode fails differently from the decode of the whole stream");
  }
  if (!referenceError.empty()) return 0;
  if (streamed != reference) Finding("the streaming decode gives another image set");

  std::size_t ordinal = 0;
  for (const auto& [entryKey, value] : streamed) {
    const auto* bitmaps = std::get_if<imageset::BitmapDictionary>(&value);
    if (bitmaps == nullptr) continue;
    for (std::size_t index = 0; index < bitmaps->Size(); ++index, ++ordinal) {
      if (!callback) continue;
      if (ordinal >= told.size()) Finding("a bitmap of the result was never announced");
      const auto& [key, bitmap] = bitmaps->At(index);
      if (told[ordinal].key != key || told[ordinal].index != index ||
          told[ordinal].rgba != bitmap.rgba.data()) {
        Finding("a bitmap was announced out of order or with other pixels");
      }
    }
  }
  if (callback && ordinal != told.size()) Finding("more bitmaps announced than the result holds");
  return 0;
}
