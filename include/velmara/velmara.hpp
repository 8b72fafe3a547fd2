/* The C++ face of Velmara: a header-only layer over the C ABI in velmara.h with RAII
 * handles, views and exceptions. It needs C++17 (std::string_view, std::optional) and
 * nothing newer. Nothing here crosses a module boundary by itself: every call goes
 * through the C functions.
 *
 * Failures throw Velmara::Error, which carries the status code (VELMARA_STATUS_*) and the
 * library's message.
 *
 * Lifetimes. An ImageSet shares the ownership of its handle with every view read through
 * it (Bitmaps, Bitmap, the pixel and PNG bytes of a Bitmap): the handle is freed when the
 * last of them goes, so a view can never outlive the image set it points into. Texts
 * (keys, strings, frame images) are returned as copies.
 */
#ifndef VELMARA_VELMARA_HPP
#define VELMARA_VELMARA_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmara/velmara.h"

/* <windows.h> maps GetObject to GetObjectA/GetObjectW; ObjectConverter::GetObject must
 * keep its name. */
#ifdef GetObject
#undef GetObject
#endif

namespace Velmara {

// A failed call: the status code and the library's message.
class Error : public std::runtime_error {
 public:
  Error(int32_t status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  [[nodiscard]] int32_t Status() const noexcept { return status_; }
  // The static text of the status, e.g. "container damaged".
  [[nodiscard]] const char* StatusText() const noexcept { return Velmara_StatusText(status_); }

 private:
  int32_t status_;
};

namespace detail {
inline void Check(int32_t result) {
  if (result != VELMARA_OK) throw Error(Velmara_LastStatus(), Velmara_LastError());
}
inline void* VELMARA_CALL Allocate(std::size_t size) { return std::malloc(size); }

// Frees one handle when the last of its sharers goes.
struct HandleOwner {
  explicit HandleOwner(intptr_t value) noexcept : handle(value) {}
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;
  ~HandleOwner() { (void)Velmara_HandleFree(handle); }
  intptr_t handle;
};
using Owner = std::shared_ptr<const HandleOwner>;
}  // namespace detail

// A read-only run of elements that someone else owns.
template <class T>
class View {
 public:
  View() = default;
  View(const T* data, std::size_t size) noexcept : data_(data), size_(size) {}
  [[nodiscard]] const T* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const T* begin() const noexcept { return data_; }
  [[nodiscard]] const T* end() const noexcept { return data_ + size_; }
  [[nodiscard]] const T& operator[](std::size_t index) const noexcept { return data_[index]; }

 private:
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};
using Bytes = View<uint8_t>;

[[nodiscard]] inline std::string_view Version() { return Velmara_Version(); }

struct AbiVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
};

// The loaded library's ABI version.
[[nodiscard]] inline AbiVersion RuntimeAbi() {
  AbiVersion abi;
  detail::Check(Velmara_GetAbiVersion(&abi.major, &abi.minor));
  return abi;
}

// Whether the loaded library serves the ABI this code is compiled against.
[[nodiscard]] inline bool AbiIsCompatible() {
  const AbiVersion abi = RuntimeAbi();
  return Velmara_AbiIsCompatible(VELMARA_ABI_MAJOR, VELMARA_ABI_MINOR, abi.major, abi.minor) != 0;
}

[[nodiscard]] inline std::size_t LiveHandleCount() {
  std::size_t count = 0;
  detail::Check(Velmara_LiveHandleCount(&count));
  return count;
}

// The default limits of a decode, to change before passing them to DecodeImageSet.
[[nodiscard]] inline VelmaraLimits DefaultLimits() {
  VelmaraLimits limits{};
  limits.size = sizeof limits;
  detail::Check(Velmara_DefaultLimits(&limits));
  return limits;
}

// A read-only byte stream over one resource, or the null stream when the resource is
// absent. The name only labels messages. Does not own the bytes.
class Stream {
 public:
  Stream(std::string name, const uint8_t* data, std::size_t size)
      : name_(std::move(name)), data_(data), size_(size) {}
  Stream(std::string name, const std::vector<uint8_t>& bytes)
      : Stream(std::move(name), bytes.data(), bytes.size()) {}
  [[nodiscard]] static Stream Null(std::string name) { return {std::move(name), nullptr, 0}; }

  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] bool IsNull() const { return data_ == nullptr; }
  [[nodiscard]] const uint8_t* Data() const { return data_; }
  [[nodiscard]] std::size_t Size() const { return size_; }

 private:
  std::string name_;
  const uint8_t* data_;
  std::size_t size_;
};

// Exact, case-sensitive lookup in a resource area; the null stream when absent. The
// stream views the area's own bytes.
[[nodiscard]] inline Stream FindResource(const uint8_t* area, std::size_t areaSize,
                                         std::string_view name) {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  detail::Check(Velmara_FindResource(area, areaSize, name.data(), name.size(), &data, &size));
  return {std::string(name), data, size};
}

enum class Kind : int32_t { kString = VELMARA_KIND_STRING, kBitmaps = VELMARA_KIND_BITMAPS };

// One bitmap. It shares the ownership of its image set, so its bytes stay valid for as
// long as it lives.
struct Bitmap {
  std::string key;
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes rgba;  // width * height * 4 bytes, straight alpha, rows top-down
  Bytes png;   // the complete PNG file as stored
  detail::Owner owner;
};

// A bitmaps entry of an image set; it shares the ownership of its image set.
class Bitmaps {
 public:
  Bitmaps(detail::Owner owner, std::size_t entryIndex)
      : owner_(std::move(owner)), entry_(entryIndex) {}

  [[nodiscard]] std::size_t Size() const {
    std::size_t count = 0;
    detail::Check(Velmara_ImageSetBitmapCount(owner_->handle, entry_, &count));
    return count;
  }
  [[nodiscard]] Bitmap At(std::size_t index) const {
    VelmaraBitmap raw{};
    raw.size = sizeof raw;
    detail::Check(Velmara_ImageSetBitmap(owner_->handle, entry_, index, &raw));
    return {
        std::string(raw.key, raw.keyLength), raw.width, raw.height, Bytes(raw.rgba, raw.rgbaSize),
        Bytes(raw.png, raw.pngSize),         owner_};
  }
  [[nodiscard]] std::optional<std::size_t> IndexOf(std::string_view key) const {
    int32_t found = 0;
    std::size_t index = 0;
    detail::Check(
        Velmara_ImageSetFindBitmap(owner_->handle, entry_, key.data(), key.size(), &found, &index));
    if (found == 0) return std::nullopt;
    return index;
  }
  [[nodiscard]] std::optional<Bitmap> Find(std::string_view key) const {
    const std::optional<std::size_t> index = IndexOf(key);
    if (!index) return std::nullopt;
    return At(*index);
  }

 private:
  detail::Owner owner_;
  std::size_t entry_;
};

// The checked animation description ("config" against "bitmaps").
struct Animation {
  int64_t maxSizeW = 0;
  int64_t maxSizeH = 0;
  int64_t repeatOffsetX = 0;
  int64_t repeatOffsetY = 0;
  int64_t layer = 0;
  std::size_t frameCount = 0;
  int64_t totalDelay = 0;  // milliseconds, one pass
};

struct FrameSpec {
  int64_t frame = 0;  // 1-based
  std::string image;  // the key of its bitmap
  int64_t x = 0;
  int64_t y = 0;
  int64_t delay = 0;            // milliseconds
  std::size_t bitmapIndex = 0;  // its bitmap's position in "bitmaps"
};

// One image-set handle, shared by this object, its copies and every view read through
// them; freed when the last of them goes.
class ImageSet {
 public:
  ImageSet() = default;
  // Takes ownership of a handle made by Velmara (for example by a plug-in's GetImages).
  explicit ImageSet(intptr_t handle) : owner_(Own(handle)) {}

  [[nodiscard]] intptr_t Handle() const { return owner_ ? owner_->handle : 0; }
  [[nodiscard]] explicit operator bool() const { return owner_ != nullptr; }
  // Drops this object's share; the handle is freed now unless views still share it.
  void Reset() noexcept { owner_.reset(); }

  [[nodiscard]] bool HasObject() const {
    int32_t hasObject = 0;
    detail::Check(Velmara_HandleHasObject(Handle(), &hasObject));
    return hasObject != 0;
  }
  [[nodiscard]] std::size_t Size() const {
    std::size_t count = 0;
    detail::Check(Velmara_ImageSetEntryCount(Handle(), &count));
    return count;
  }
  [[nodiscard]] std::string Key(std::size_t index) const {
    const char* key = nullptr;
    std::size_t length = 0;
    detail::Check(Velmara_ImageSetEntry(Handle(), index, &key, &length, nullptr));
    return {key, length};
  }
  [[nodiscard]] Velmara::Kind KindAt(std::size_t index) const {
    int32_t kind = 0;
    detail::Check(Velmara_ImageSetEntry(Handle(), index, nullptr, nullptr, &kind));
    return static_cast<Velmara::Kind>(kind);
  }
  [[nodiscard]] std::optional<std::size_t> Find(std::string_view key) const {
    int32_t found = 0;
    std::size_t index = 0;
    detail::Check(Velmara_ImageSetFindEntry(Handle(), key.data(), key.size(), &found, &index));
    if (found == 0) return std::nullopt;
    return index;
  }
  [[nodiscard]] std::string String(std::size_t index) const {
    const char* text = nullptr;
    std::size_t length = 0;
    detail::Check(Velmara_ImageSetString(Handle(), index, &text, &length));
    return {text, length};
  }
  [[nodiscard]] Velmara::Bitmaps BitmapsAt(std::size_t index) const {
    Velmara::Bitmaps bitmaps(owner_, index);
    (void)bitmaps.Size();  // checks the kind now
    return bitmaps;
  }
  // The string under key, or nothing when absent; Error when it is not a string.
  [[nodiscard]] std::optional<std::string> FindString(std::string_view key) const {
    const auto index = Find(key);
    if (!index) return std::nullopt;
    return String(*index);
  }
  // The bitmaps under key, or nothing when absent; Error when it is not a dictionary.
  [[nodiscard]] std::optional<Velmara::Bitmaps> FindBitmaps(std::string_view key) const {
    const auto index = Find(key);
    if (!index) return std::nullopt;
    return BitmapsAt(*index);
  }
  // The animation description, parsed and checked once per image set; Error with
  // VELMARA_STATUS_DESCRIPTION_INVALID when it breaks a rule.
  [[nodiscard]] Velmara::Animation Animation() const {
    VelmaraAnimation raw{};
    raw.size = sizeof raw;
    detail::Check(Velmara_ImageSetAnimation(Handle(), &raw));
    Velmara::Animation animation;
    animation.maxSizeW = raw.maxSizeW;
    animation.maxSizeH = raw.maxSizeH;
    animation.repeatOffsetX = raw.repeatOffsetX;
    animation.repeatOffsetY = raw.repeatOffsetY;
    animation.layer = raw.layer;
    animation.frameCount = raw.frameCount;
    animation.totalDelay = raw.totalDelay;
    return animation;
  }
  [[nodiscard]] FrameSpec Frame(std::size_t index) const {
    VelmaraFrameSpec raw{};
    raw.size = sizeof raw;
    detail::Check(Velmara_ImageSetFrame(Handle(), index, &raw));
    FrameSpec frame;
    frame.frame = raw.frame;
    frame.image.assign(raw.image, raw.imageLength);
    frame.x = raw.x;
    frame.y = raw.y;
    frame.delay = raw.delay;
    frame.bitmapIndex = raw.bitmapIndex;
    return frame;
  }
  // Every frame in showing order.
  [[nodiscard]] std::vector<FrameSpec> Frames() const {
    const std::size_t count = Animation().frameCount;
    std::vector<FrameSpec> frames;
    frames.reserve(count);
    for (std::size_t index = 0; index < count; ++index) frames.push_back(Frame(index));
    return frames;
  }

 private:
  static detail::Owner Own(intptr_t handle) {
    try {
      return std::make_shared<const detail::HandleOwner>(handle);
    } catch (...) {
      (void)Velmara_HandleFree(handle);  // no owner could be made: the handle goes now
      throw;
    }
  }

  detail::Owner owner_;
};

// A bitmap as a decode completes it, for DecodeImageSet's callback: valid during the call.
struct BitmapReady {
  std::string_view key;
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes rgba;
  Bytes png;
  std::size_t index = 0;  // its position in its dictionary
};

// Return false to stop the decode (it then fails with VELMARA_STATUS_CANCELLED); an
// exception thrown here stops it too and comes out of DecodeImageSet unchanged.
using OnBitmap = std::function<bool(const BitmapReady&)>;

namespace detail {
struct CallbackContext {
  const OnBitmap* onBitmap;
  std::exception_ptr failure;
};
inline int32_t VELMARA_CALL BitmapTrampoline(void* context, const VelmaraBitmap* bitmap,
                                             std::size_t index) {
  auto* state = static_cast<CallbackContext*>(context);
  try {
    BitmapReady ready;
    ready.key = std::string_view(bitmap->key, bitmap->keyLength);
    ready.width = bitmap->width;
    ready.height = bitmap->height;
    ready.rgba = Bytes(bitmap->rgba, bitmap->rgbaSize);
    ready.png = Bytes(bitmap->png, bitmap->pngSize);
    ready.index = index;
    return (*state->onBitmap)(ready) ? 1 : 0;
  } catch (...) {
    state->failure = std::current_exception();
    return 0;
  }
}
}  // namespace detail

// Decodes the image set of a payload stream within limits (nothing: the defaults),
// calling onBitmap (if set) as each bitmap becomes complete.
[[nodiscard]] inline ImageSet DecodeImageSet(const Stream& stream,
                                             const std::optional<VelmaraLimits>& limits = {},
                                             const OnBitmap& onBitmap = {}) {
  detail::CallbackContext context{&onBitmap, nullptr};
  intptr_t handle = 0;
  const int32_t result = Velmara_DecodeImageSet(
      stream.Name().c_str(), stream.Data(), stream.Size(), limits ? &*limits : nullptr,
      onBitmap ? &detail::BitmapTrampoline : nullptr, &context, &handle);
  if (context.failure) std::rethrow_exception(context.failure);
  detail::Check(result);
  return ImageSet(handle);
}

class ObjectConverter {
 public:
  // The whole stream as text (ASCII or UTF-8).
  [[nodiscard]] static std::string GetString(const Stream& stream) {
    char* text = nullptr;
    std::size_t length = 0;
    detail::Check(Velmara_GetString(stream.Name().c_str(), stream.Data(), stream.Size(),
                                    &detail::Allocate, &text, &length));
    std::unique_ptr<char, void (*)(void*)> owned(text, &std::free);
    return std::string(owned.get(), length);
  }

  // The object held by a payload stream, as T. Only ImageSet is known.
  template <class T>
  [[nodiscard]] static T GetObject(const Stream& stream);
};

template <>
[[nodiscard]] inline ImageSet ObjectConverter::GetObject<ImageSet>(const Stream& stream) {
  return DecodeImageSet(stream);
}

}  // namespace Velmara

#endif /* VELMARA_VELMARA_HPP */
