#pragma once
// The C++ face of Velmara: a header-only layer over the C ABI in velmara.h with RAII
// handles, views and exceptions. Nothing here crosses a module boundary by itself;
// every call goes through the C functions. Failures throw Velmara::Error with the
// library's message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "velmara/velmara.h"

// <windows.h> maps GetObject to GetObjectA/GetObjectW; ObjectConverter::GetObject must
// keep its name.
#ifdef GetObject
#undef GetObject
#endif

namespace Velmara {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {
inline void Check(int32_t status) {
  if (status != VELMARA_OK) throw Error(Velmara_LastError());
}
inline void* VELMARA_CALL Allocate(std::size_t size) { return std::malloc(size); }
}  // namespace detail

[[nodiscard]] inline std::string_view Version() { return Velmara_Version(); }

[[nodiscard]] inline std::size_t LiveHandleCount() {
  std::size_t count = 0;
  detail::Check(Velmara_LiveHandleCount(&count));
  return count;
}

// A read-only byte stream over one resource, or the null stream when the resource is
// absent. The name only labels messages. Does not own the bytes.
class Stream {
 public:
  Stream(std::string name, std::optional<std::span<const std::byte>> bytes)
      : name_(std::move(name)), bytes_(bytes) {}
  [[nodiscard]] static Stream Null(std::string name) { return {std::move(name), std::nullopt}; }

  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] bool IsNull() const { return !bytes_.has_value(); }
  [[nodiscard]] const uint8_t* Data() const {
    return bytes_ ? reinterpret_cast<const uint8_t*>(bytes_->data()) : nullptr;
  }
  [[nodiscard]] std::size_t Size() const { return bytes_ ? bytes_->size() : 0; }

 private:
  std::string name_;
  std::optional<std::span<const std::byte>> bytes_;
};

// Exact, case-sensitive lookup in a resource area; the null stream when absent.
[[nodiscard]] inline Stream FindResource(std::span<const std::byte> area, std::string_view name) {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  detail::Check(Velmara_FindResource(reinterpret_cast<const uint8_t*>(area.data()), area.size(),
                                     name.data(), name.size(), &data, &size));
  if (data == nullptr) return Stream::Null(std::string(name));
  return {std::string(name), std::span(reinterpret_cast<const std::byte*>(data), size)};
}

enum class Kind : int32_t { kString = VELMARA_KIND_STRING, kBitmaps = VELMARA_KIND_BITMAPS };

// One bitmap, viewed through the handle it was read with; valid while that handle lives.
struct Bitmap {
  std::string_view key;
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> rgba;
  std::span<const uint8_t> png;
};

// A bitmaps entry of an image set; valid while the ImageSet it came from lives.
class Bitmaps {
 public:
  Bitmaps(intptr_t handle, std::size_t entryIndex) : handle_(handle), entry_(entryIndex) {}

  [[nodiscard]] std::size_t Size() const {
    std::size_t count = 0;
    detail::Check(Velmara_ImageSetBitmapCount(handle_, entry_, &count));
    return count;
  }
  [[nodiscard]] Bitmap At(std::size_t index) const {
    VelmaraBitmap raw{};
    detail::Check(Velmara_ImageSetBitmap(handle_, entry_, index, &raw));
    return {{raw.key, raw.keyLength}, raw.width, raw.height, {raw.rgba, raw.rgbaSize},
            {raw.png, raw.pngSize}};
  }
  [[nodiscard]] std::optional<Bitmap> Find(std::string_view key) const {
    int32_t found = 0;
    std::size_t index = 0;
    detail::Check(Velmara_ImageSetFindBitmap(handle_, entry_, key.data(), key.size(), &found,
                                             &index));
    if (found == 0) return std::nullopt;
    return At(index);
  }

 private:
  intptr_t handle_;
  std::size_t entry_;
};

// Owns one image-set handle and frees it on destruction. Move-only.
class ImageSet {
 public:
  ImageSet() = default;
  // Takes ownership of a handle made by Velmara (for example by a plug-in's GetImages).
  explicit ImageSet(intptr_t handle) : handle_(handle) {}
  ImageSet(ImageSet&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  ImageSet& operator=(ImageSet&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  ImageSet(const ImageSet&) = delete;
  ImageSet& operator=(const ImageSet&) = delete;
  ~ImageSet() { Reset(); }

  [[nodiscard]] intptr_t Handle() const { return handle_; }
  // Gives the handle up without freeing it; the caller frees it.
  [[nodiscard]] intptr_t Release() { return std::exchange(handle_, 0); }
  // Frees the handle now. Throws Error if Velmara refuses it.
  void Free() { detail::Check(Velmara_HandleFree(std::exchange(handle_, 0))); }

  [[nodiscard]] bool HasObject() const {
    int32_t hasObject = 0;
    detail::Check(Velmara_HandleHasObject(handle_, &hasObject));
    return hasObject != 0;
  }
  [[nodiscard]] std::size_t Size() const {
    std::size_t count = 0;
    detail::Check(Velmara_ImageSetEntryCount(handle_, &count));
    return count;
  }
  [[nodiscard]] std::string_view Key(std::size_t index) const {
    const char* key = nullptr;
    std::size_t length = 0;
    detail::Check(Velmara_ImageSetEntry(handle_, index, &key, &length, nullptr));
    return {key, length};
  }
  [[nodiscard]] Velmara::Kind KindAt(std::size_t index) const {
    int32_t kind = 0;
    detail::Check(Velmara_ImageSetEntry(handle_, index, nullptr, nullptr, &kind));
    return static_cast<Velmara::Kind>(kind);
  }
  [[nodiscard]] std::optional<std::size_t> Find(std::string_view key) const {
    int32_t found = 0;
    std::size_t index = 0;
    detail::Check(Velmara_ImageSetFindEntry(handle_, key.data(), key.size(), &found, &index));
    if (found == 0) return std::nullopt;
    return index;
  }
  [[nodiscard]] std::string_view String(std::size_t index) const {
    const char* text = nullptr;
    std::size_t length = 0;
    detail::Check(Velmara_ImageSetString(handle_, index, &text, &length));
    return {text, length};
  }
  [[nodiscard]] Velmara::Bitmaps BitmapsAt(std::size_t index) const {
    (void)Velmara::Bitmaps(handle_, index).Size();  // checks the kind now
    return {handle_, index};
  }
  // The string under key, or nothing when absent; Error when it is not a string.
  [[nodiscard]] std::optional<std::string_view> FindString(std::string_view key) const {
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

 private:
  void Reset() noexcept {
    if (handle_ != 0) (void)Velmara_HandleFree(std::exchange(handle_, 0));
  }
  intptr_t handle_ = 0;
};

class ObjectConverter {
 public:
  // The whole stream as text (ASCII or UTF-8).
  [[nodiscard]] static std::string GetString(const Stream& stream) {
    char* text = nullptr;
    std::size_t length = 0;
    detail::Check(Velmara_GetString(stream.Name().c_str(), stream.Data(), stream.Size(),
                                    &detail::Allocate, &text, &length));
    std::string result;
    try {
      result.assign(text, length);
    } catch (...) {
      std::free(text);
      throw;
    }
    std::free(text);
    return result;
  }

  // The object held by a payload stream, as T. Only ImageSet is known.
  template <class T>
  [[nodiscard]] static T GetObject(const Stream& stream);
};

template <>
[[nodiscard]] inline ImageSet ObjectConverter::GetObject<ImageSet>(const Stream& stream) {
  intptr_t handle = 0;
  detail::Check(
      Velmara_GetImageSet(stream.Name().c_str(), stream.Data(), stream.Size(), &handle));
  return ImageSet(handle);
}

}  // namespace Velmara
