#pragma once
// A record stream that arrives step bytes at a time, for the streaming decode's tests and
// its fuzz target: the bytes are all in memory, Fill only says how many are "there".

#include <algorithm>
#include <cstddef>

#include "records/nrbf_reader.h"

namespace quillora::imageset::test {

class TrickleStream : public records::GrowingStream {
 public:
  TrickleStream(std::size_t size, std::size_t step) : size_(size), step_(step) {}

  std::size_t Fill(std::size_t end) override {
    askedPastEnd_ = askedPastEnd_ || end > size_;
    const std::size_t wanted = std::min(end, size_);
    if (available_ < wanted) {
      // Whole steps, as many as reach wanted (a step may be as large as SIZE_MAX).
      const std::size_t missing = wanted - available_;
      const std::size_t steps = missing / step_ + (missing % step_ != 0 ? 1 : 0);
      const std::size_t grow = steps == 1 ? step_ : steps * step_;
      available_ = size_ - available_ <= grow ? size_ : available_ + grow;
    }
    return available_;
  }

  [[nodiscard]] std::size_t Available() const { return available_; }
  // A reader must never ask for more than the stream's size.
  [[nodiscard]] bool AskedPastEnd() const { return askedPastEnd_; }

 private:
  std::size_t size_;
  std::size_t step_;
  std::size_t available_ = 0;
  bool askedPastEnd_ = false;
};

}  // namespace quillora::imageset::test
