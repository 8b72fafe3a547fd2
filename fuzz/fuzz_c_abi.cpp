// Velmara's C ABI as a host drives it: the input is a program of calls on handles
// (decode, free, read, look up; on handles made, freed, or made up, with NULL
// out-pointers and indices past the end), checked against a model of which handles are
// live. A finding is a crash, a sanitizer report (reading the pixels of a live handle
// after other handles were freed, a leak at the end), or a call whose result breaks the
// ABI's promises: a success the model forbids, a failure that changes an out-parameter
// or leaves no message, pointers into an image set that do not hold what they say, a
// callback told of bitmaps out of order or a decode it stopped that succeeds.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/budget_oracle.h"
#include "fuzz/finding.h"
#include "fuzz/tiny_image_sets.h"
#include "velmara/velmara.h"

namespace {

using quillora::fuzz::BudgetOracle;
using quillora::fuzz::Finding;

enum class Op : std::uint8_t {
  kDecodeTiny,
  kDecodeDamaged,
  kDecodeBytes,
  kAllocNull,
  kFree,
  kHasObject,
  kEntryCount,
  kEntry,
  kFindEntry,
  kString,
  kBitmapCount,
  kBitmap,
  kFindBitmap,
  kLiveCount,
  kGetString,
  kFindResource,
  kMaxValue = kFindResource,
};

// Structs that grow keep their size first; set it where the struct has one.
template <class Struct>
void SetSize(Struct& value) {
  if constexpr (requires { value.size; }) value.size = sizeof(Struct);
}

void* VELMARA_CALL Allocate(std::size_t size) { return std::malloc(size); }

const std::vector<std::byte>& TinyPayload(std::size_t frames) {
  static const std::vector<std::byte> one = quillora::fuzz::TinyPayload(1);
  static const std::vector<std::byte> two = quillora::fuzz::TinyPayload(2);
  return frames == 1 ? one : two;
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& input) : input_(input) {}
  ~Session() {
    for (const auto& [handle, live] : live_) {
      if (live && Velmara_HandleFree(handle) != VELMARA_OK) Finding("a live handle did not free");
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  static constexpr int kMaxDecodes = 3;

  void Run() {
    if (Velmara_LiveHandleCount(&baseline_) != VELMARA_OK) Finding("LiveHandleCount failed");
    for (int step = 0; step < 16 && input_.remaining_bytes() > 0; ++step) {
      Step(input_.ConsumeEnum<Op>());
    }
  }

 private:
  // A handle to use: one made earlier (live or freed), 0, or a made-up value.
  intptr_t PickHandle() {
    const std::uint8_t choice = input_.ConsumeIntegral<std::uint8_t>();
    if (choice < made_.size()) return made_[choice];
    if (choice == 255) return 0;
    return input_.ConsumeIntegral<intptr_t>();
  }
  bool Live(intptr_t handle) const {
    const auto found = live_.find(handle);
    return found != live_.end() && found->second;
  }
  bool WithObject(intptr_t handle) const { return Live(handle) && frames_.at(handle) != 0; }
  // A live handle to one of the tiny image sets, whose every value is known.
  bool Tiny(intptr_t handle) const { return WithObject(handle) && frames_.at(handle) > 0; }
  // A live handle to whatever a damaged payload decoded to: calls may fail or not.
  bool Unknown(intptr_t handle) const { return WithObject(handle) && frames_.at(handle) < 0; }
  // Most calls get real out-pointers; some get NULL, which must fail.
  bool NullOut() { return input_.ConsumeIntegral<std::uint8_t>() < 16; }
  std::size_t PickIndex() { return input_.ConsumeIntegralInRange<std::size_t>(0, 20); }

  void Failed(const char* call) {
    if (*Velmara_LastError() == '\0') {
      std::fprintf(stderr, "%s\n", call);
      Finding("a failed call left no message");
    }
  }
  void MustFail(int32_t status, const char* call) {
    if (status == VELMARA_OK) {
      std::fprintf(stderr, "%s\n", call);
      Finding("a call succeeded that must fail");
    }
    Failed(call);
  }

  // frames: of a tiny image set, 0 for a handle to no object, -1 when not known.
  void Made(intptr_t handle, int frames) {
    if (live_.count(handle) != 0) Finding("a handle value was given out twice");
    live_[handle] = true;
    frames_[handle] = frames;
    made_.push_back(handle);
  }

  // Counts the bitmaps a decode tells of, and stops it after stopAfter of them (never
  // when negative).
  struct Told {
    int count = 0;
    int stopAfter = -1;
    bool outOfOrder = false;
  };
  static int32_t VELMARA_CALL OnBitmap(void* context, const VelmaraBitmap* bitmap,
                                       std::size_t index) {
    auto& told = *static_cast<Told*>(context);
    if (bitmap == nullptr || index != static_cast<std::size_t>(told.count)) told.outOfOrder = true;
    ++told.count;
    return told.count == told.stopAfter ? 0 : 1;
  }

  // Decodes with limits small enough that anything a few hundred bytes can ask for is
  // refused or made quickly, on the calling thread or with helpers, with or without a
  // callback that may stop the decode. The tiny sets need about 2 KiB of record stream and
  // 20 KiB of budget (the LZMA decoder's tables, the stream, the graph, the pixels): a
  // damaged container may state no more than 16 KiB, and a set no more than 1 MiB.
  void Decode(const std::vector<std::byte>& payload, int frames) {
    // A decode costs more than all other calls of a program together: a few of them give
    // handles enough to free and read in any order.
    if (++decodes_ > kMaxDecodes) return;
    VelmaraLimits limits{};
    limits.size = sizeof limits;
    if (Velmara_DefaultLimits(&limits) != VELMARA_OK) Finding("DefaultLimits failed");
    limits.memoryBudget = std::uint64_t{1} << 20;
    limits.maxStreamSize = std::uint64_t{16} << 10;
    const std::uint8_t how = input_.ConsumeIntegral<std::uint8_t>();
    limits.helperThreads = how % 3;
    const bool withCallback = (how & 0x10) != 0;
    Told told;
    if ((how & 0x20) != 0) told.stopAfter = 1 + ((how >> 6) & 1);
    const bool stopsEarly = withCallback && told.stopAfter > 0 && told.stopAfter <= frames;
    const bool mustDecode = frames > 0 && !stopsEarly;
    intptr_t handle = 0x5EED;
    const BudgetOracle oracle(limits.memoryBudget);
    const int32_t status = Velmara_DecodeImageSet(
        "fuzz", reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(), &limits,
        withCallback ? &OnBitmap : nullptr, &told, &handle);
    oracle.Check();
    if (told.outOfOrder) Finding("bitmaps told out of order");
    if (status != VELMARA_OK) {
      if (mustDecode) Finding("a valid payload did not decode");
      if (withCallback && told.count == told.stopAfter &&
          Velmara_LastStatus() != VELMARA_STATUS_CANCELLED) {
        Finding("a decode stopped by its callback did not say so");
      }
      if (handle != 0x5EED) Finding("a failed decode changed the handle");
      Failed("DecodeImageSet");
      return;
    }
    if (withCallback && frames > 0 && told.count != frames) {
      Finding("a decode did not tell of every bitmap");
    }
    if (withCallback && told.stopAfter > 0 && told.count >= told.stopAfter) {
      Finding("a stopped decode succeeded");
    }
    Made(handle, frames);
  }

  void Step(Op op) {
    switch (op) {
      case Op::kDecodeTiny: {
        const int frames = input_.ConsumeBool() ? 1 : 2;
        Decode(TinyPayload(static_cast<std::size_t>(frames)), frames);
        break;
      }
      case Op::kDecodeDamaged: {
        std::vector<std::byte> payload = TinyPayload(input_.ConsumeBool() ? 1 : 2);
        for (int flips = input_.ConsumeIntegralInRange(1, 4); flips > 0; --flips) {
          const std::size_t at = input_.ConsumeIntegralInRange<std::size_t>(0, payload.size() - 1);
          payload[at] ^= std::byte{input_.ConsumeIntegral<std::uint8_t>()};
        }
        Decode(payload, -1);
        break;
      }
      case Op::kDecodeBytes: {
        const std::string bytes = input_.ConsumeRandomLengthString(512);
        const auto* begin = reinterpret_cast<const std::byte*>(bytes.data());
        Decode(std::vector<std::byte>(begin, begin + bytes.size()), -1);
        break;
      }
      case Op::kAllocNull: {
        if (NullOut()) {
          MustFail(Velmara_HandleAllocNull(nullptr), "HandleAllocNull(NULL)");
          break;
        }
        intptr_t handle = 0;
        if (Velmara_HandleAllocNull(&handle) != VELMARA_OK) Finding("HandleAllocNull failed");
        Made(handle, 0);
        break;
      }
      case Op::kFree: {
        const intptr_t handle = PickHandle();
        const bool wasLive = Live(handle);
        const int32_t status = Velmara_HandleFree(handle);
        if (!wasLive) {
          MustFail(status, "HandleFree of a value that is not live");
        } else if (status != VELMARA_OK) {
          Finding("freeing a live handle failed");
        } else {
          live_[handle] = false;
        }
        break;
      }
      case Op::kHasObject: {
        const intptr_t handle = PickHandle();
        const bool nullOut = NullOut();
        int32_t hasObject = 7;
        const int32_t status = Velmara_HandleHasObject(handle, nullOut ? nullptr : &hasObject);
        if (!Live(handle) || nullOut) {
          MustFail(status, "HasObject");
          if (hasObject != 7) Finding("a failed HasObject wrote its result");
        } else if (status != VELMARA_OK || hasObject != (frames_[handle] != 0 ? 1 : 0)) {
          Finding("HasObject disagrees with the model");
        }
        break;
      }
      case Op::kEntryCount: {
        const intptr_t handle = PickHandle();
        std::size_t count = 77;
        const int32_t status = Velmara_ImageSetEntryCount(handle, &count);
        if (Unknown(handle)) {
          if (status != VELMARA_OK) Finding("EntryCount failed on a live image set");
        } else if (!Tiny(handle)) {
          MustFail(status, "EntryCount");
          if (count != 77) Finding("a failed EntryCount wrote its result");
        } else if (status != VELMARA_OK || count != 3) {
          Finding("EntryCount of a tiny image set is not 3");
        }
        break;
      }
      case Op::kEntry: {
        const intptr_t handle = PickHandle();
        const std::size_t index = PickIndex();
        const char* key = nullptr;
        std::size_t keyLength = 77;
        int32_t kind = 77;
        const int32_t status = Velmara_ImageSetEntry(handle, index, &key, &keyLength, &kind);
        if (Unknown(handle)) {
          if (status != VELMARA_OK) Failed("Entry");
        } else if (!Tiny(handle) || index >= 3) {
          MustFail(status, "Entry");
          if (key != nullptr || keyLength != 77 || kind != 77) Finding("a failed Entry wrote");
        } else if (status != VELMARA_OK || std::string(key, keyLength) != kKeys[index] ||
                   kind != (index == 2 ? VELMARA_KIND_BITMAPS : VELMARA_KIND_STRING)) {
          Finding("Entry disagrees with the tiny image set");
        }
        break;
      }
      case Op::kFindEntry: {
        const intptr_t handle = PickHandle();
        const std::string key = input_.ConsumeRandomLengthString(16);
        int32_t found = 77;
        std::size_t index = 77;
        const int32_t status =
            Velmara_ImageSetFindEntry(handle, key.data(), key.size(), &found, &index);
        if (Unknown(handle)) break;
        if (!Tiny(handle)) {
          MustFail(status, "FindEntry");
          break;
        }
        if (status != VELMARA_OK) Finding("FindEntry failed on a live image set");
        std::size_t expected = 3;
        for (std::size_t i = 0; i < 3; ++i) {
          if (key == kKeys[i]) expected = i;
        }
        if (expected == 3 ? found != 0 || index != 77 : found != 1 || index != expected) {
          Finding("FindEntry disagrees with the tiny image set");
        }
        break;
      }
      case Op::kString: {
        const intptr_t handle = PickHandle();
        const std::size_t index = PickIndex();
        const char* text = nullptr;
        std::size_t length = 77;
        const int32_t status = Velmara_ImageSetString(handle, index, &text, &length);
        if (Unknown(handle) && status != VELMARA_OK) {
          Failed("String");
        } else if (Unknown(handle)) {
          if (text[length] != '\0') Finding("a string entry that is not NUL-terminated");
        } else if (!Tiny(handle) || index >= 2) {
          MustFail(status, "String");
          if (text != nullptr || length != 77) Finding("a failed String wrote");
        } else if (status != VELMARA_OK || text[length] != '\0' || std::strlen(text) != length) {
          Finding("a string entry that is not its NUL-terminated text");
        }
        break;
      }
      case Op::kBitmapCount: {
        const intptr_t handle = PickHandle();
        const std::size_t entry = input_.ConsumeIntegralInRange<std::size_t>(0, 3);
        std::size_t count = 77;
        const int32_t status = Velmara_ImageSetBitmapCount(handle, entry, &count);
        if (Unknown(handle)) {
          if (status != VELMARA_OK) Failed("BitmapCount");
        } else if (!Tiny(handle) || entry != 2) {
          MustFail(status, "BitmapCount");
          if (count != 77) Finding("a failed BitmapCount wrote");
        } else if (status != VELMARA_OK || count != static_cast<std::size_t>(frames_[handle])) {
          Finding("BitmapCount disagrees with the tiny image set");
        }
        break;
      }
      case Op::kBitmap: {
        const intptr_t handle = PickHandle();
        const std::size_t entry = input_.ConsumeIntegralInRange<std::size_t>(0, 3);
        const std::size_t index = PickIndex();
        VelmaraBitmap bitmap{};
        SetSize(bitmap);
        const VelmaraBitmap before = bitmap;
        const bool nullOut = NullOut();
        const int32_t status =
            Velmara_ImageSetBitmap(handle, entry, index, nullOut ? nullptr : &bitmap);
        if (status != VELMARA_OK) {
          if (!nullOut && Tiny(handle) && entry == 2 &&
              index < static_cast<std::size_t>(frames_[handle])) {
            Finding("reading a bitmap of a tiny image set failed");
          }
          if (std::memcmp(&before, &bitmap, sizeof bitmap) != 0) Finding("a failed Bitmap wrote");
          Failed("Bitmap");
          break;
        }
        if (!WithObject(handle) || entry != 2) Finding("Bitmap succeeded where it must fail");
        // Every byte read, so that a pointer into freed memory is an ASan report.
        unsigned sum = 0;
        for (std::size_t i = 0; i < bitmap.rgbaSize; ++i) sum += bitmap.rgba[i];
        for (std::size_t i = 0; i < bitmap.pngSize; ++i) sum += bitmap.png[i];
        for (std::size_t i = 0; i < bitmap.keyLength; ++i)
          sum += static_cast<unsigned char>(bitmap.key[i]);
        if (bitmap.rgbaSize != std::size_t{bitmap.width} * bitmap.height * 4 ||
            (Tiny(handle) && (bitmap.height != 2 || sum == 0))) {
          Finding("a bitmap whose pixels do not match its size");
        }
        break;
      }
      case Op::kFindBitmap: {
        const intptr_t handle = PickHandle();
        const std::string key = input_.ConsumeRandomLengthString(8);
        int32_t found = 77;
        std::size_t index = 77;
        const int32_t status =
            Velmara_ImageSetFindBitmap(handle, 2, key.data(), key.size(), &found, &index);
        const bool present = key == "1.png" || (key == "2.png" && frames_[handle] == 2);
        if (Unknown(handle)) {
          if (status != VELMARA_OK) Failed("FindBitmap");
        } else if (!Tiny(handle)) {
          MustFail(status, "FindBitmap");
        } else if (status != VELMARA_OK || found != (present ? 1 : 0) ||
                   (present && index != (key == "1.png" ? 0u : 1u))) {
          Finding("FindBitmap disagrees with the tiny image set");
        }
        break;
      }
      case Op::kLiveCount: {
        std::size_t count = 0;
        if (Velmara_LiveHandleCount(&count) != VELMARA_OK) Finding("LiveHandleCount failed");
        std::size_t live = 0;
        for (const auto& [handle, isLive] : live_) live += isLive ? 1 : 0;
        if (count != baseline_ + live) Finding("LiveHandleCount disagrees with the model");
        break;
      }
      case Op::kGetString: {
        const std::string bytes = input_.ConsumeRandomLengthString(64);
        char* text = nullptr;
        if (Velmara_GetString("fuzz", reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              bytes.size(), &Allocate, &text, nullptr) == VELMARA_OK) {
          std::free(text);
        } else {
          if (text != nullptr) Finding("a failed GetString wrote");
          Failed("GetString");
        }
        break;
      }
      case Op::kFindResource: {
        const std::string name = input_.ConsumeRandomLengthString(32);
        const std::string area = input_.ConsumeRandomLengthString(256);
        const std::uint8_t* data = nullptr;
        std::size_t size = 77;
        if (Velmara_FindResource(reinterpret_cast<const std::uint8_t*>(area.data()), area.size(),
                                 name.data(), name.size(), &data, &size) != VELMARA_OK) {
          if (data != nullptr || size != 77) Finding("a failed FindResource wrote");
          Failed("FindResource");
        }
        break;
      }
    }
  }

  static constexpr const char* kKeys[3] = {"version", "config", "bitmaps"};

  FuzzedDataProvider& input_;
  std::size_t baseline_ = 0;
  std::vector<intptr_t> made_;
  int decodes_ = 0;
  std::map<intptr_t, bool> live_;
  std::map<intptr_t, int> frames_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Session session(input);
  session.Run();
  return 0;
}
