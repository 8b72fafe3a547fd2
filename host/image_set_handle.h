#pragma once
// Owns one Velmara image-set handle and frees it with Velmara_HandleFree when it goes.

#include <cstdint>
#include <utility>

#include "velmara/velmara.h"

namespace quillora::host {

class ImageSetHandle {
 public:
  ImageSetHandle() = default;
  // Takes ownership of a live handle value.
  explicit ImageSetHandle(intptr_t value) noexcept : value_(value), owned_(true) {}
  ~ImageSetHandle() { Reset(); }

  ImageSetHandle(ImageSetHandle&& other) noexcept
      : value_(std::exchange(other.value_, 0)), owned_(std::exchange(other.owned_, false)) {}
  ImageSetHandle& operator=(ImageSetHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      value_ = std::exchange(other.value_, 0);
      owned_ = std::exchange(other.owned_, false);
    }
    return *this;
  }
  ImageSetHandle(const ImageSetHandle&) = delete;
  ImageSetHandle& operator=(const ImageSetHandle&) = delete;

  [[nodiscard]] intptr_t Get() const noexcept { return value_; }
  [[nodiscard]] bool Owns() const noexcept { return owned_; }

  // Frees the handle now. A failure here can only mean a value Velmara never made,
  // which the constructor's caller vouched against; it is ignored.
  void Reset() noexcept {
    if (owned_) {
      static_cast<void>(Velmara_HandleFree(value_));
      owned_ = false;
      value_ = 0;
    }
  }

 private:
  intptr_t value_ = 0;
  bool owned_ = false;
};

}  // namespace quillora::host
