// The pixel block: aligned, disjoint, writable allocations, more reservations once the
// first is spent, and what was written kept through Trim.

#include "imageset/pixel_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace quillora::imageset {
namespace {

TEST(PixelBlock, AllocationsAreAlignedDisjointAndKeptThroughTrim) {
  // A 4 MiB reservation, asked for 9 MiB in pieces of uneven sizes (one larger than the
  // reservation itself), so that further reservations are needed.
  PixelBlock block(4u << 20);
  const std::size_t sizes[] = {0, 1, 63, 64, 65, 360'300, 3u << 20, 5u << 20, 4097, 22'394};
  std::vector<std::pair<std::byte*, std::size_t>> pieces;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::byte* piece = block.Allocate(sizes[i]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 64, 0u) << "piece " << i;
    std::memset(piece, static_cast<int>(i + 1), sizes[i]);
    pieces.emplace_back(piece, sizes[i]);
  }
  block.Trim();
  std::byte* later = block.Allocate(1000);  // still possible after Trim
  std::memset(later, 0xEE, 1000);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto [piece, size] = pieces[i];
    for (std::size_t at = 0; at < size; at += 4093) {
      ASSERT_EQ(piece[at], static_cast<std::byte>(i + 1)) << "piece " << i << " byte " << at;
    }
    if (size > 0) {
      EXPECT_EQ(piece[size - 1], static_cast<std::byte>(i + 1)) << "piece " << i;
    }
  }
  std::size_t total = 0;
  for (const std::size_t size : sizes) total += size;
  EXPECT_GE(block.Used(), total + 1000);
  EXPECT_LE(block.Used(), total + 1000 + 64 * (std::size(sizes) + 1));
}

}  // namespace
}  // namespace quillora::imageset
