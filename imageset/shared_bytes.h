#pragma once
// Read-only bytes that a bitmap holds: either its own (made from a vector) or a range of a
// larger block that several bitmaps share, kept alive by whoever holds a piece of it. A
// decoded image set puts all its pixels and PNG files in one such block, so that freeing
// the set gives the whole block back at once; everything else builds bitmaps from vectors.
// Copies share the bytes, which never change.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace quillora::imageset {

template <class Byte>
class SharedBytes {
 public:
  SharedBytes() = default;

  // Takes the bytes over (implicit, so that a vector can be assigned).
  SharedBytes(std::vector<Byte> bytes)  // NOLINT(google-explicit-constructor)
      : size_(bytes.size()) {
    if (size_ == 0) return;
    auto owned = std::make_shared<const std::vector<Byte>>(std::move(bytes));
    data_ = std::shared_ptr<const Byte>(owned, owned->data());
  }

  // A range inside memory that owner keeps alive.
  SharedBytes(std::shared_ptr<const void> owner, const Byte* data, std::size_t size)
      : data_(std::move(owner), data), size_(size) {}

  [[nodiscard]] const Byte* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const Byte* begin() const { return data(); }
  [[nodiscard]] const Byte* end() const { return data() + size_; }
  [[nodiscard]] const Byte& operator[](std::size_t index) const { return data()[index]; }

  operator std::span<const Byte>() const {  // NOLINT(google-explicit-constructor)
    return {data(), size_};
  }

  // Equal when the bytes are, wherever they live.
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::equal(a.begin(), a.end(), b.begin()));
  }

 private:
  std::shared_ptr<const Byte> data_;
  std::size_t size_ = 0;
};

using PixelBytes = SharedBytes<std::uint8_t>;
using FileBytes = SharedBytes<std::byte>;

}  // namespace quillora::imageset
