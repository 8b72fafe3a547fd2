// The pixel block: aligned, disjoint, writable allocations, more reservations once the
// first is spent, what was written kept through Trim, and freed memory kept for the next
// blocks only up to its bound.

#include "imageset/pixel_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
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

TEST(PixelBlock, FreedMemoryIsReusedUpToItsBound) {
  std::byte* first = nullptr;
  {
    PixelBlock block(6u << 20);
    first = block.Allocate(5u << 20);
    std::memset(first, 0x11, 5u << 20);
    block.Trim();
  }
  EXPECT_GE(PixelBlock::KeptBytes(), 5u << 20);  // smaller kept regions made way for it
  {
    // The largest kept region comes first, so a set of the same size lands where the
    // last one was, in pages already there.
    PixelBlock block(6u << 20);
    EXPECT_EQ(block.Allocate(5u << 20), first);
  }
  // Blocks freed together never keep more than the bound, however many and large.
  {
    std::vector<std::unique_ptr<PixelBlock>> blocks;
    for (int i = 0; i < 12; ++i) {
      blocks.push_back(std::make_unique<PixelBlock>(4u << 20));
      std::memset(blocks.back()->Allocate(3u << 20), 0x22, 3u << 20);
    }
  }
  EXPECT_LE(PixelBlock::KeptBytes(), PixelBlock::kKeptBytes);
  EXPECT_GT(PixelBlock::KeptBytes(), 0u);
}

}  // namespace
}  // namespace quillora::imageset
