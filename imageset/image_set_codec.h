#pragma once
// The ImageSet in its serialized form: an MS-NRBF record stream of two generic
// dictionaries (string to object, string to bitmap) sharing one comparer, with each bitmap
// carrying its PNG file in a "Data" byte array.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "base/memory_budget.h"
#include "imageset/image_set.h"
#include "png/frame_png.h"
#include "records/nrbf_records.h"
#include "velmara/velmara.h"

namespace quillora::imageset {

// What one decode may do; the defaults are Velmara's (velmara/velmara.h), so that the
// packer and every host judge a payload alike.
struct ImageSetDecodeLimits {
  std::size_t maxRecords = VELMARA_DEFAULT_MAX_RECORDS;
  std::size_t maxEntries = VELMARA_DEFAULT_MAX_ENTRIES;        // entries of the image set itself
  std::size_t maxBitmaps = VELMARA_DEFAULT_MAX_BITMAPS;        // over all bitmap dictionaries
  std::uint64_t memoryBudget = VELMARA_DEFAULT_MEMORY_BUDGET;  // when no budget is given
  png::PngLimits png;
};

// Writes the record sequence for an ImageSet whose entries are "version", "config" and
// "bitmaps" (bitmaps in the order given; only their PNG bytes are used).
[[nodiscard]] std::vector<std::byte> EncodeImageSet(const ImageSet& imageSet);

// The same record stream written front to back as its parts become known: Head(), every
// record but the PNG files (the version, the description and the bitmaps' keys are all it
// needs), then each bitmap's byte array in order, then the end. Head, the bitmaps and the
// end together are EncodeImageSet's bytes, so that a writer can hand the first ones on
// while later PNG files are still being made. Throws ImageSetError as EncodeImageSet, and
// for a bitmap more or fewer than the keys given.
class ImageSetStreamWriter {
 public:
  ImageSetStreamWriter(std::string_view version, std::string_view config,
                       std::span<const std::string> bitmapKeys);
  [[nodiscard]] const std::vector<std::byte>& Head() const { return head_; }
  // The next bitmap's byte array, its PNG file as stored (key names it in messages).
  void AppendBitmap(std::vector<std::byte>& out, std::string_view key,
                    std::span<const std::byte> png);
  void AppendEnd(std::vector<std::byte>& out) const;
  // The whole stream's size once its bitmaps' PNG files together hold pngBytes.
  [[nodiscard]] std::uint64_t StreamSize(std::uint64_t pngBytes) const;

 private:
  [[nodiscard]] std::int32_t ArrayId(std::int32_t k) const;

  std::vector<std::byte> head_;
  std::size_t count_ = 0;
  std::size_t written_ = 0;
};

// Reads the records, resolves every reference, binds the allowed types to the model and
// decodes each bitmap's PNG to pixels. Every byte array and, from the PNG headers before
// any pixel is decoded, every bitmap's pixels and PNG file are charged to budget (a budget
// of limits.memoryBudget when none is given), so that a set over the budget fails before
// its first pixel is allocated. Throws ImageSetError naming the record, the byte offset
// and what was expected.
[[nodiscard]] ImageSet DecodeImageSet(std::span<const std::byte> stream,
                                      const ImageSetDecodeLimits& limits = {},
                                      MemoryBudget* budget = nullptr);

// Where the binder gets each bitmap from: the PNG file in the Data byte array with id
// dataId, decoded within limits, or the failure that png::DecodeFramePng would throw.
class BitmapSource {
 public:
  virtual ~BitmapSource() = default;
  // Called for every bitmap of a dictionary, in stored order, before the first Decode
  // (what = "bitmap \"1.png\""): checks the PNG header against the limits, the first of a
  // decode's checks, so that every source fails alike, and counts what the decode will
  // allocate. Throws StatusError (IMAGE_DAMAGED, OVER_LIMIT). The default counts nothing:
  // for bitmaps decoded already.
  virtual void Count(const std::string& what, std::span<const std::byte> png,
                     const png::PngLimits& limits);
  // Called once every bitmap of a dictionary was counted, before the first Decode: a
  // source that counted them refuses here a set whose largest decode would not fit
  // beside them (CountedNeeds::Check).
  virtual void Counted() {}
  [[nodiscard]] virtual Bitmap Decode(std::int32_t dataId, std::span<const std::byte> png,
                                      const png::PngLimits& limits) = 0;
};

// What counting a dictionary's bitmaps learns: the largest scratch that one of their
// decodes needs at least, which must fit beside all of them.
class CountedNeeds {
 public:
  void Note(std::uint64_t scratch, const std::string& what);
  // Throws StatusError (OVER_LIMIT) naming that bitmap when its scratch does not fit what
  // is left of budget.
  void Check(const MemoryBudget& budget) const;

 private:
  std::uint64_t scratch_ = 0;
  std::string what_;
};

// Counts against budget what decoding one bitmap allocates for good, its pixels and its PNG
// file, from its header (checked against limits) alone: what = "bitmap \"1.png\"". Returns
// the least scratch its decode needs beside them (png::FrameScratchAtLeast). Throws
// StatusError (IMAGE_DAMAGED, OVER_LIMIT naming the budget and the bitmap).
std::uint64_t CountBitmap(MemoryBudget& budget, const std::string& what,
                          std::span<const std::byte> png, const png::PngLimits& limits);

// The binding step of DecodeImageSet over a graph already read, with the bitmaps taken
// from source. The same checks in the same order, so the same failures. The texts it
// copies out of the graph are charged to budget when there is one.
[[nodiscard]] ImageSet BindImageSet(const records::Graph& graph, const ImageSetDecodeLimits& limits,
                                    BitmapSource& source, MemoryBudget* budget = nullptr);

}  // namespace quillora::imageset
