#include "imageset/streaming_image_set.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/available_cores.h"
#include "png/deflate_blocks.h"
#include "imageset/pixel_block.h"
#include "imageset/stored_graph.h"
#include "png/frame_png.h"

namespace quillora::imageset {
namespace {

[[noreturn]] void Cancelled(std::size_t told);

using namespace stored_graph;  // NOLINT(google-build-using-namespace)

// The cores, asked of the system once: glibc reads a file under /sys for it each time,
// which cost a tiny set's decode more than its pixels.
unsigned Cores() { return AvailableCores(); }

// A bitmap that the records read so far lead to: its place in stored order and its PNG.
struct FoundBitmap {
  std::string key;
  std::size_t index = 0;  // within its dictionary
  std::int32_t dataId = 0;
  std::span<const std::byte> png;  // inside the graph, which outlives every helper
};

// Follows the graph from the root to the bitmaps' Data arrays in the order the binder
// takes them, as far as the records read so far allow. It checks nothing: wherever the
// binder would refuse the graph, the walk simply stops, and the binder's failure comes
// once the stream is read. Values never change once read, so the walk resumes where it
// stopped.
class BitmapWalk {
 public:
  explicit BitmapWalk(std::size_t maxBitmaps) : maxBitmaps_(maxBitmaps) {}

  // Appends the bitmaps newly reachable in graph to found.
  void Continue(const records::Graph& graph, std::vector<FoundBitmap>& found) {
    const records::ClassObject* root = Class(graph, graph.rootId, kObjectDictionaryType);
    if (root == nullptr) return;
    const records::ArrayObject* entries = Pairs(graph, *root);
    if (entries == nullptr) return;
    while (entry_ < entries->elements.size() && emitted_ < maxBitmaps_) {
      const records::ClassObject* pair = Class(graph, entries->elements[entry_], kObjectPairType);
      if (pair == nullptr) return;
      const records::Object* value = Target(graph, pair->Member(kValueMember));
      if (value == nullptr) return;
      if (std::holds_alternative<records::StringObject>(value->body)) {
        ++entry_;
        continue;
      }
      const auto* dictionary = std::get_if<records::ClassObject>(&value->body);
      if (dictionary == nullptr || dictionary->TypeName() != kBitmapDictionaryType) return;
      if (dictionary->Member(kPairsMember) != nullptr) {
        const records::ArrayObject* bitmaps = Pairs(graph, *dictionary);
        if (bitmaps == nullptr) return;
        while (bitmap_ < bitmaps->elements.size()) {
          if (emitted_ == maxBitmaps_) return;
          std::optional<FoundBitmap> next = Bitmap(graph, bitmaps->elements[bitmap_]);
          if (!next) return;
          next->index = bitmap_++;
          ++emitted_;
          found.push_back(std::move(*next));
        }
      }
      ++entry_;
      bitmap_ = 0;
    }
    done_ = entry_ == entries->elements.size() || emitted_ == maxBitmaps_;
  }

  // Every bitmap there is to find has been found.
  [[nodiscard]] bool Done() const { return done_; }

 private:
  static const records::Object* Target(const records::Graph& graph, const records::Value* value) {
    if (value == nullptr) return nullptr;
    const auto* reference = std::get_if<records::ObjectRef>(value);
    if (reference == nullptr) return nullptr;
    const auto found = graph.objects.find(reference->id);
    return found == graph.objects.end() ? nullptr : &found->second;
  }

  static const records::ClassObject* Class(const records::Graph& graph, std::int32_t id,
                                           std::string_view type) {
    const records::Value value = records::ObjectRef{id};
    return Class(graph, value, type);
  }

  static const records::ClassObject* Class(const records::Graph& graph, const records::Value& value,
                                           std::string_view type) {
    const records::Object* object = Target(graph, &value);
    if (object == nullptr) return nullptr;
    const auto* cls = std::get_if<records::ClassObject>(&object->body);
    return cls != nullptr && cls->TypeName() == type ? cls : nullptr;
  }

  static const records::ArrayObject* Pairs(const records::Graph& graph,
                                           const records::ClassObject& dictionary) {
    const records::Object* pairs = Target(graph, dictionary.Member(kPairsMember));
    return pairs == nullptr ? nullptr : std::get_if<records::ArrayObject>(&pairs->body);
  }

  static std::optional<FoundBitmap> Bitmap(const records::Graph& graph,
                                           const records::Value& element) {
    const records::ClassObject* pair = Class(graph, element, kBitmapPairType);
    if (pair == nullptr) return std::nullopt;
    const records::Object* key = Target(graph, pair->Member(kKeyMember));
    const auto* text = key == nullptr ? nullptr : std::get_if<records::StringObject>(&key->body);
    const records::Value* bitmapValue = pair->Member(kValueMember);
    const records::ClassObject* bitmap =
        bitmapValue == nullptr ? nullptr : Class(graph, *bitmapValue, kBitmapType);
    if (text == nullptr || bitmap == nullptr) return std::nullopt;
    const records::Value* dataValue = bitmap->Member(kDataMember);
    const records::Object* data = Target(graph, dataValue);
    const auto* bytes =
        data == nullptr ? nullptr : std::get_if<records::PrimitiveArrayObject>(&data->body);
    if (bytes == nullptr || bytes->record != records::RecordType::kArraySinglePrimitive ||
        bytes->elementType != records::PrimitiveType::kByte) {
      return std::nullopt;
    }
    return FoundBitmap{text->value, 0, data->id, bytes->data};
  }

  std::size_t maxBitmaps_;
  std::size_t entry_ = 0;
  std::size_t bitmap_ = 0;
  std::size_t emitted_ = 0;
  bool done_ = false;
};

// One bitmap on its way: decoded, or the failure that the binder will report for it.
struct Pending {
  FoundBitmap found;
  bool done = false;
  std::optional<Bitmap> bitmap;
  std::exception_ptr error;
  std::uint64_t work = 0;  // the pixel bytes it states, up to the grain: while it waits
};

// The decode of one image set as its records arrive: walks the graph at each pause
// between top-level records, decodes what the walk finds (here or on helper threads),
// tells the caller in stored order, and serves the binder afterwards.
class StreamingBitmaps : public records::ReadObserver, public BitmapSource {
 public:
  StreamingBitmaps(const ImageSetDecodeLimits& limits, const StreamingDecodeOptions& options)
      : limits_(limits),
        options_(options),
        helperLimit_(std::min<std::size_t>(options.helperThreads, Cores())),
        deferred_(options.helperThreads == 0 && !options.onBitmap),
        block_(MakeBlock(options.pixelReserve)),
        walk_(limits.maxBitmaps) {}

  ~StreamingBitmaps() override { StopHelpers(); }
  StreamingBitmaps(const StreamingBitmaps&) = delete;
  StreamingBitmaps& operator=(const StreamingBitmaps&) = delete;

  void Complete(const records::Graph& graph) override {
    std::vector<FoundBitmap> found;
    walk_.Continue(graph, found);
    // Nothing more will come: helpers may go as soon as they are idle, and what was just
    // found is decoded here, instead of waking one of them for it and then for its end.
    if (walk_.Done()) Close();
    for (FoundBitmap& bitmap : found) {
      if (byData_.contains(bitmap.dataId)) continue;  // two bitmaps, one array: the binder refuses
      std::size_t position = 0;
      {
        const std::lock_guard lock(mutex_);
        position = pending_.size();
        pending_.push_back(Pending{std::move(bitmap), false, std::nullopt, nullptr, 0});
      }
      byData_.emplace(pending_[position].found.dataId, position);
      foundPngs_.insert(pending_[position].found.png.data());
      // The first bitmap a caller waits to hear of is decoded here: a helper would first
      // have to be started and scheduled.
      const bool firstTold = options_.onBitmap && position == 0;
      if (deferred_) {
        Defer(position);
      } else if (options_.helperThreads == 0 || closing_ || firstTold) {
        Run(position);
      } else {
        Hand(position);
      }
    }
    Announce();
  }

  // Between steps of the stream: tell the caller of bitmaps that helpers have finished.
  void Poll() { Announce(); }

  // Once the stream is read: decodes here what no helper has started (rather than wait
  // for one to wake up for it), waits for those running, and stops the helpers. Deferred
  // bitmaps wait for the binder, which counts them all before it asks for the first.
  void Finish() {
    std::unique_lock lock(mutex_);
    while (!deferred_ && !queue_.empty()) {
      const std::size_t position = TakeWaiting();
      lock.unlock();
      Run(position);
      lock.lock();
    }
    finished_.wait(lock, [this] { return running_ == 0; });
    lock.unlock();
    StopHelpers();
  }

  // Counted here as the step-by-step decode counts (every bitmap from its header, before
  // the first is decoded) when the decode is deferred, and for bitmaps the walk did not
  // find; the others were counted when they were decoded.
  void Count(const std::string& what, std::span<const std::byte> png,
             const png::PngLimits& pngLimits) override {
    if (options_.budget == nullptr || (!deferred_ && foundPngs_.contains(png.data()))) {
      BitmapSource::Count(what, png, pngLimits);
      return;
    }
    needs_.Note(CountBitmap(*options_.budget, what, png, pngLimits), what);
  }

  void Counted() override {
    if (options_.budget != nullptr) needs_.Check(*options_.budget);
    needs_ = {};
  }

  Bitmap Decode(std::int32_t dataId, std::span<const std::byte> png,
                const png::PngLimits& pngLimits) override {
    const auto known = byData_.find(dataId);
    if (known == byData_.end()) return DecodeIntoBlock(CopyIntoBlock(png), pngLimits);
    if (deferred_ && !pending_[known->second].done) Run(known->second, false);
    const Pending& pending = pending_[known->second];
    if (pending.error) std::rethrow_exception(pending.error);
    return *pending.bitmap;
  }

  // After binding: tells the caller of the bitmaps not announced yet, then gives the
  // unused reservation back.
  void AnnounceRest(const ImageSet& imageSet) {
    if (options_.onBitmap) AnnounceBitmaps(imageSet, announced_, options_.onBitmap);
    block_->Trim();
  }

 private:
  static std::shared_ptr<PixelBlock> MakeBlock(std::size_t reserve) {
    // Address space may be scarce (a process under a limit of its own): a smaller
    // reservation does as well, since the block reserves more when it is spent.
    constexpr std::size_t kLeastReserve = std::size_t{2} << 20;
    while (true) {
      try {
        return std::make_shared<PixelBlock>(reserve);
      } catch (const std::bad_alloc&) {
        if (reserve <= kLeastReserve) throw;
        reserve /= 2;
      }
    }
  }

  // Copies bytes counted already (as part of a bitmap's count) into the block.
  std::span<const std::byte> CopyIntoBlock(std::span<const std::byte> bytes) {
    std::byte* copy = block_->Allocate(bytes.size());
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    return {copy, bytes.size()};
  }

  // png lies in the block already, and the room for its pixels was counted with it.
  Bitmap DecodeIntoBlock(std::span<const std::byte> png, const png::PngLimits& pngLimits) {
    const png::FramePngLayout layout = png::InspectFramePng(png, pngLimits);
    blockBound_.Check(png, layout);  // png/deflate_blocks.h
    std::byte* pixels = block_->Allocate(png::FramePngRoom(layout));
    png::DecodeFramePngInto(png, layout, pixels, options_.budget);
    Bitmap bitmap;
    bitmap.width = layout.width;
    bitmap.height = layout.height;
    bitmap.rgba = PixelBytes(block_, reinterpret_cast<const std::uint8_t*>(pixels),
                             png::FramePixelBytes(layout));
    bitmap.png = FileBytes(block_, png.data(), png.size());
    return bitmap;
  }

  // Decodes pending_[position]; any thread. pending_ only grows at its end (a deque keeps
  // its elements in place), and each element is written by the one thread that runs it.
  // count: charge the bitmap to the budget first, as the binder's Count would.
  void Run(std::size_t position, bool count = true) {
    Pending* pending = nullptr;
    {
      const std::lock_guard lock(mutex_);
      pending = &pending_[position];
    }
    std::optional<Bitmap> bitmap;
    std::exception_ptr error;
    try {
      if (count && options_.budget != nullptr) {
        (void)CountBitmap(*options_.budget, "bitmap \"" + pending->found.key + "\"",
                          pending->found.png, limits_.png);
      }
      // Copied by whoever decodes it, so that a helper, not the reading thread, is the
      // first to touch (and fault in) that part of the block.
      bitmap = DecodeIntoBlock(CopyIntoBlock(pending->found.png), limits_.png);
    } catch (...) {
      error = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    pending->bitmap = std::move(bitmap);
    pending->error = error;
    pending->done = true;
  }

  // Queues the bitmap for a helper. A thread is started for it only when what waits is
  // worth one (the grain); else it waits for a helper there is, or for Finish, which
  // decodes what is left on the calling thread. The size stated in its header may be
  // wrong: then the decode fails at once, wherever it runs.
  void Hand(std::size_t position) {
    const std::uint64_t work = std::min<std::uint64_t>(
        png::StatedRgbaBytes(pending_[position].found.png), options_.helperGrain);
    {
      const std::lock_guard lock(mutex_);
      pending_[position].work = work;
      queue_.push_back(position);
      waitingWork_ += std::min(work, UINT64_MAX - waitingWork_);
      if (waitingWork_ >= options_.helperGrain && helpers_.size() < helperLimit_ &&
          helpers_.size() < queue_.size() + running_) {
        try {
          helpers_.emplace_back([this] { Help(); });
        } catch (const std::system_error&) {
          // No thread to be had: the bitmap waits as it does below the grain.
        }
      }
    }
    wake_.notify_one();
  }

  // The first bitmap waiting, taken off the queue; under mutex_.
  std::size_t TakeWaiting() {
    const std::size_t position = queue_.front();
    queue_.pop_front();
    waitingWork_ -= std::min(waitingWork_, pending_[position].work);
    return position;
  }

  // Nobody waits to hear of bitmaps and no helper may take them: all are decoded one
  // after another when the binder asks for them, once the stream is read and every
  // bitmap is counted (so that a set over the budget is refused before its first pixel),
  // where the inflater's tables and the branch
  // history stay warm from one frame to the next instead of being evicted by the
  // container's decode in between.
  void Defer(std::size_t position) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(position);
  }

  void Close() {
    {
      const std::lock_guard lock(mutex_);
      if (closing_) return;
      closing_ = true;
    }
    wake_.notify_all();
  }

  void Help() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stop_ || closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping or closing, nothing left
      const std::size_t position = TakeWaiting();
      ++running_;
      lock.unlock();
      Run(position);
      lock.lock();
      --running_;
      finished_.notify_all();
    }
  }

  void StopHelpers() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
      queue_.clear();  // after a failure, what has not started is not needed
      waitingWork_ = 0;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
  }

  // Tells the caller of the finished bitmaps that follow the last one told, in order.
  void Announce() {
    if (!options_.onBitmap) return;
    while (true) {
      const Pending* next = nullptr;
      {
        const std::lock_guard lock(mutex_);
        if (announced_ == pending_.size()) return;
        next = &pending_[announced_];
        if (!next->done || next->error) return;
      }
      Tell(next->found.key, *next->bitmap, next->found.index);
    }
  }

  // The key is copied into the block: the graph that holds it goes when the decode ends.
  void Tell(std::string_view key, const Bitmap& bitmap, std::size_t index) {
    if (options_.budget != nullptr) options_.budget->Charge(key.size(), "the key of a bitmap");
    const std::span<const std::byte> copy =
        CopyIntoBlock(std::as_bytes(std::span(key.data(), key.size())));
    const std::string_view stableKey(reinterpret_cast<const char*>(copy.data()), key.size());
    if (!options_.onBitmap(stableKey, bitmap, index)) Cancelled(++announced_);
    ++announced_;
  }

  const ImageSetDecodeLimits& limits_;
  const StreamingDecodeOptions& options_;
  png::DeflateBlockBound blockBound_;
  const std::size_t helperLimit_;  // as asked, but no more threads than cores
  // No helpers and nobody told: every bitmap is decoded when the binder asks for it, after
  // it has counted them all, exactly as the step-by-step decode does.
  const bool deferred_;
  std::shared_ptr<PixelBlock> block_;
  BitmapWalk walk_;
  std::map<std::int32_t, std::size_t> byData_;  // caller's thread only
  std::set<const std::byte*> foundPngs_;        // caller's thread only
  CountedNeeds needs_;                          // caller's thread only
  std::size_t announced_ = 0;                   // caller's thread only

  std::mutex mutex_;  // guards pending_'s size and every element's result, and the queue
  std::deque<Pending> pending_;
  std::deque<std::size_t> queue_;
  std::uint64_t waitingWork_ = 0;  // the work of the bitmaps in queue_, for the grain
  std::vector<std::thread> helpers_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::size_t running_ = 0;
  bool stop_ = false;
  bool closing_ = false;  // written under mutex_, read unlocked on the caller's thread only
};

// The source, with the caller told of finished bitmaps between its steps.
class PollingStream : public records::GrowingStream {
 public:
  PollingStream(records::GrowingStream& source, StreamingBitmaps& bitmaps)
      : source_(source), bitmaps_(bitmaps) {}

  // Asks for at most kPollStep bytes more at a time: often enough to tell the caller of a
  // finished bitmap soon, seldom enough that the source's steps and the polls (a lock
  // each) do not cost more than the bytes (asking a byte at a time did, for the container
  // decoded without read-ahead when a callback waits).
  static constexpr std::size_t kPollStep = 4096;

  std::size_t Fill(std::size_t end) override {
    std::size_t available = source_.Fill(0);
    while (available < end) {
      available = source_.Fill(std::min(end, available + kPollStep));
      bitmaps_.Poll();
    }
    return available;
  }

 private:
  records::GrowingStream& source_;
  StreamingBitmaps& bitmaps_;
};

[[noreturn]] void Cancelled(std::size_t told) {
  throw DecodeCancelled("the decode was stopped by its caller after bitmap " +
                        std::to_string(told));
}

}  // namespace

void AnnounceBitmaps(const ImageSet& imageSet, std::size_t from, const BitmapReady& onBitmap) {
  std::size_t ordinal = 0;
  for (const auto& [entryKey, value] : imageSet) {
    const auto* bitmaps = std::get_if<BitmapDictionary>(&value);
    if (bitmaps == nullptr) continue;
    for (std::size_t index = 0; index < bitmaps->Size(); ++index, ++ordinal) {
      if (ordinal < from) continue;
      const auto& [key, bitmap] = bitmaps->At(index);
      if (!onBitmap(key, bitmap, index)) Cancelled(ordinal + 1);
    }
  }
}

ImageSet DecodeImageSetStreaming(std::span<const std::byte> stream, records::GrowingStream& source,
                                 const ImageSetDecodeLimits& limits,
                                 const StreamingDecodeOptions& options) {
  records::ReadLimits readLimits;
  readLimits.maxRecords = limits.maxRecords;
  readLimits.budget = options.budget;
  // Declared first, so that it goes last: helpers read the PNG files inside it until they
  // are joined, also when the read fails.
  records::Graph graph;
  StreamingBitmaps bitmaps(limits, options);
  PollingStream polling(source, bitmaps);
  records::GrowingStream& feed = options.helperThreads > 0 && options.onBitmap
                                     ? static_cast<records::GrowingStream&>(polling)
                                     : source;
  records::ReadGraph(stream, feed, &bitmaps, readLimits, graph);
  bitmaps.Finish();
  ImageSet imageSet = BindImageSet(graph, limits, bitmaps, options.budget);
  bitmaps.AnnounceRest(imageSet);
  return imageSet;
}

}  // namespace quillora::imageset
