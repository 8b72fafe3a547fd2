#pragma once
// The work a decode cannot do without, as rounds that benchmarks time: the LZMA decode of
// the payload, and the 14 frames' image data inflated by libdeflate and unfiltered into
// warm buffers of their own (without the page faults of fresh memory, which a decode has
// to pay on top).

#include <cstddef>
#include <span>
#include <vector>

#include "bench/bench_inputs.h"

struct libdeflate_decompressor;

namespace quillora::bench {

// One LZMA-Alone decode of the payload (no copy, no zero-fill).
void LzmaFloorRound(const Inputs& inputs);

class InflateFloor {
 public:
  explicit InflateFloor(const Inputs& inputs);
  ~InflateFloor();
  InflateFloor(const InflateFloor&) = delete;
  InflateFloor& operator=(const InflateFloor&) = delete;

  // The 14 frames once; false when libdeflate refuses one.
  [[nodiscard]] bool Round();

 private:
  struct Frame {
    std::span<const std::byte> imageData;
    std::size_t room;
    std::size_t row;
    std::size_t height;
    std::vector<std::byte> rows;  // kept between rounds: warm
  };
  std::vector<Frame> frames_;
  libdeflate_decompressor* inflater_;
};

}  // namespace quillora::bench
