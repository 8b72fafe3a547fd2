#pragma once
// Deterministic test inputs that look like a payload: short structured text, runs of
// incompressible bytes (as in deflated image data), repeats of earlier runs at various
// distances, and zero runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillora::resources::test {

class XorShift {
 public:
  explicit XorShift(std::uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

inline std::vector<std::byte> MixedSample(std::size_t size, std::uint32_t seed = 1) {
  XorShift random(seed);
  std::vector<std::byte> out;
  out.reserve(size + 16384);
  while (out.size() < size) {
    switch (random.Next() % 4) {
      case 0: {  // text records
        const unsigned records = 8 + random.Next() % 24;
        for (unsigned i = 0; i < records; ++i) {
          const std::string line = "{\"Frame\": " + std::to_string(random.Next() % 14 + 1) +
                                   ", \"Delay\": " + std::to_string(40 + random.Next() % 8 * 10) +
                                   ", \"X\": " + std::to_string(random.Next() % 300) + "}\n";
          for (char c : line) out.push_back(static_cast<std::byte>(c));
        }
        break;
      }
      case 1: {  // incompressible run
        const std::size_t length = 1024 + random.Next() % 8192;
        for (std::size_t i = 0; i < length; ++i) {
          out.push_back(static_cast<std::byte>(random.Next() >> 24));
        }
        break;
      }
      case 2: {  // repeat of an earlier stretch
        if (out.size() < 64) break;
        const std::size_t length = std::min<std::size_t>(32 + random.Next() % 2048, out.size());
        const std::size_t from = random.Next() % (out.size() - length + 1);
        for (std::size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
        break;
      }
      default: {  // zero run
        out.insert(out.end(), 16 + random.Next() % 512, std::byte{0});
        break;
      }
    }
  }
  out.resize(size);
  return out;
}

inline std::vector<std::byte> Bytes(std::string_view text) {
  std::vector<std::byte> out;
  for (char c : text) out.push_back(static_cast<std::byte>(c));
  return out;
}

}  // namespace quillora::resources::test
