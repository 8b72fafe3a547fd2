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
    while (available_ < std::min(end, size_)) available_ = std::min(size_, available_ + step_);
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
