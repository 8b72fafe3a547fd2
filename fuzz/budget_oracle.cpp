/*
 * Adds the heap bytes counted by the allocator hooks to the committed pixel bytes and keeps the
 * highest sum. Constructing an oracle resets that peak to the current sum, and Check measures the
 * rise from there. The counters are process-wide, so two measurements must not overlap.
 */
#include "fuzz/budget_oracle.h"

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

#include "fuzz/finding.h"
#include "imageset/pixel_block.h"

namespace quillora::fuzz {
namespace {

constexpr std::uint64_t kSlack = std::uint64_t{16} << 20;

// Signed, because freeing blocks allocated before the hooks went in can take it below zero.
std::atomic<std::int64_t> heapLive{0};
std::atomic<std::uint64_t> peak{0};

std::uint64_t LiveNow() {
  const std::int64_t heap = heapLive.load(std::memory_order_relaxed);
  return (heap > 0 ? static_cast<std::uint64_t>(heap) : 0) + imageset::PixelBlock::CommittedBytes();
}

void NotePeak() {
  const std::uint64_t now = LiveNow();
  std::uint64_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once the peak is at least now.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void OnMalloc(const volatile void* /*block*/, std::size_t size) {
  heapLive.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  NotePeak();
}

void OnFree(const volatile void* block) {
  if (block == nullptr) return;
  // The hook runs before the block is released, while its size can still be read.
  const std::size_t size = __sanitizer_get_allocated_size(const_cast<const void*>(block));
  heapLive.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
}

// Installed before the first input: every allocation after that is counted.
const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;

}  // namespace

BudgetOracle::BudgetOracle(std::uint64_t budget) : budget_(budget), baseline_(LiveNow()) {
  if (!installed) Finding("the allocator hooks could not be installed");
  peak.store(baseline_, std::memory_order_relaxed);
}

void BudgetOracle::Check() const {
  NotePeak();
  const std::uint64_t top = peak.load(std::memory_order_relaxed);
  // The first test keeps the unsigned subtraction from wrapping. With a 1 MiB budget, a rise of
  // exactly 17 MiB still passes.
  if (top > baseline_ && top - baseline_ > budget_ + kSlack) {
    std::fprintf(stderr, "peak %llu bytes above the start, budget %llu\n",
                 static_cast<unsigned long long>(top - baseline_),
                 static_cast<unsigned long long>(budget_));
    Finding("a decode held more than its budget and 16 MiB");
  }
}

}  // namespace quillora::fuzz
