#include "imageset/pixel_block.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#include "imageset/sanitizer_poison.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quillora::imageset {
namespace {

constexpr std::size_t kAlignment = 64;         // a cache line: frames never share one
constexpr std::size_t kCommitStep = 2u << 20;  // one huge page; also keeps the calls few

std::atomic<std::size_t> committedNow{0};  // over every region, kept ones included

std::size_t RoundUp(std::size_t value, std::size_t step) {
  if (value > ~std::size_t{0} - (step - 1)) throw std::bad_alloc();
  return (value + step - 1) / step * step;
}

std::size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

// The regions kept between blocks, together never more than kKeptBytes of committed
// memory.
struct PixelBlock::KeptRegions {
  static constexpr std::size_t kMaxRegions = 8;
  std::mutex mutex;
  std::vector<Region> regions;
  std::size_t committed = 0;

  static bool LessCommitted(const Region& a, const Region& b) { return a.committed < b.committed; }
};

// Never destroyed, so that a set freed while the process exits still finds it.
PixelBlock::KeptRegions& PixelBlock::Kept() {
  static KeptRegions* const kept = new KeptRegions;
  return *kept;
}

PixelBlock::PixelBlock(std::size_t capacity)
    : capacity_(RoundUp(std::max<std::size_t>(capacity, 1), kCommitStep)) {
  Region region;
  regions_.push_back(TakeKept(region) ? region : Reserve(capacity_));
}

PixelBlock::~PixelBlock() {
  for (Region& region : regions_) KeepOrRelease(region);
}

bool PixelBlock::TakeKept(Region& region) {
  KeptRegions& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  if (kept.regions.empty()) return false;
  // The largest: a set of the size last decoded fits in it again.
  const auto largest =
      std::max_element(kept.regions.begin(), kept.regions.end(), KeptRegions::LessCommitted);
  region = *largest;
  region.used = 0;
  kept.committed -= largest->committed;
  kept.regions.erase(largest);
  return true;
}

void PixelBlock::KeepOrRelease(Region& region) {
  if (region.base == nullptr) return;
  if (region.committed > 0 && region.committed <= kKeptBytes) {
    KeptRegions& kept = Kept();
    const std::lock_guard lock(kept.mutex);
    // Smaller kept regions make way for a larger one: it saves more faults.
    auto fits = [&] {
      return kept.regions.size() < KeptRegions::kMaxRegions &&
             region.committed <= kKeptBytes - kept.committed;
    };
    while (!fits()) {
      const auto smallest =
          std::min_element(kept.regions.begin(), kept.regions.end(), KeptRegions::LessCommitted);
      if (smallest == kept.regions.end() || smallest->committed >= region.committed) break;
      Region evicted = *smallest;
      kept.committed -= smallest->committed;
      kept.regions.erase(smallest);
      Release(evicted);
    }
    if (fits()) {
      // Poisoned until a block hands it out again: reads through a freed set's pointers
      // are reported by AddressSanitizer instead of seeing its stale pixels.
      PoisonMemory(region.base, region.committed);
      kept.regions.push_back(region);
      kept.committed += region.committed;
      region.base = nullptr;
      return;
    }
  }
  Release(region);
}

PixelBlock::Region PixelBlock::Reserve(std::size_t capacity) {
  Region region;
  region.reserved = RoundUp(capacity, kCommitStep);
#if defined(_WIN32)
  void* base = VirtualAlloc(nullptr, region.reserved, MEM_RESERVE, PAGE_NOACCESS);
  if (base == nullptr) throw std::bad_alloc();
#else
  // Inaccessible and unaccounted until committed, so that a large reservation costs
  // nothing, whatever the system's overcommit policy. One step more than asked, so that
  // the block can start on a huge-page boundary, where whole huge pages fit.
  void* mapped = mmap(nullptr, region.reserved + kCommitStep, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<std::byte*>(mapped);
  const std::size_t head =
      (kCommitStep - reinterpret_cast<std::uintptr_t>(start) % kCommitStep) % kCommitStep;
  if (head != 0) munmap(start, head);
  munmap(start + head + region.reserved, kCommitStep - head);
  void* base = start + head;
#if defined(MADV_HUGEPAGE)
  madvise(base, region.reserved, MADV_HUGEPAGE);  // advice only: ignored where unsupported
#endif
#endif
  region.base = static_cast<std::byte*>(base);
  return region;
}

void PixelBlock::Commit(Region& region, std::size_t end) {
  if (end <= region.committed) return;
  const std::size_t target = std::min(RoundUp(end, kCommitStep), region.reserved);
#if defined(_WIN32)
  if (VirtualAlloc(region.base + region.committed, target - region.committed, MEM_COMMIT,
                   PAGE_READWRITE) == nullptr) {
    throw std::bad_alloc();
  }
#else
  if (mprotect(region.base + region.committed, target - region.committed, PROT_READ | PROT_WRITE) !=
      0) {
    throw std::bad_alloc();
  }
#endif
  committedNow.fetch_add(target - region.committed, std::memory_order_relaxed);
  region.committed = target;
}

void PixelBlock::Release(Region& region) {
  if (region.base == nullptr) return;
  committedNow.fetch_sub(region.committed, std::memory_order_relaxed);
  // The addresses may be mapped again later, by anyone.
  UnpoisonMemory(region.base, region.committed);
#if defined(_WIN32)
  VirtualFree(region.base, 0, MEM_RELEASE);
#else
  munmap(region.base, region.reserved);
#endif
  region.base = nullptr;
}

std::byte* PixelBlock::Allocate(std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  const std::size_t size = RoundUp(std::max<std::size_t>(bytes, 1), kAlignment);
  Region* region = &regions_.back();
  if (size > region->reserved - region->used) {
    regions_.push_back(Reserve(std::max(capacity_, size)));
    region = &regions_.back();
  }
  Commit(*region, region->used + size);
  std::byte* out = region->base + region->used;
  UnpoisonMemory(out, size);  // a kept region stays poisoned where nothing is handed out
  region->used += size;
  return out;
}

void PixelBlock::Trim() {
  const std::lock_guard lock(mutex_);
  const std::size_t page = PageSize();
  for (Region& region : regions_) {
    const std::size_t keep = RoundUp(std::max<std::size_t>(region.used, 1), page);
    if (keep >= region.reserved) continue;
#if defined(_WIN32)
    // A reservation is released only whole: decommit the tail, keep its addresses.
    if (region.committed > keep) {
      VirtualFree(region.base + keep, region.committed - keep, MEM_DECOMMIT);
      committedNow.fetch_sub(region.committed - keep, std::memory_order_relaxed);
      region.committed = keep;
    }
#else
    // Unmapping splits a huge page that reaches past the end, so its unused part goes
    // back too.
    UnpoisonMemory(region.base + keep, region.committed - std::min(region.committed, keep));
    munmap(region.base + keep, region.reserved - keep);
    region.reserved = keep;
    if (region.committed > keep) {
      committedNow.fetch_sub(region.committed - keep, std::memory_order_relaxed);
      region.committed = keep;
    }
#endif
  }
}

std::size_t PixelBlock::KeptBytes() {
  KeptRegions& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  return kept.committed;
}

std::size_t PixelBlock::CommittedBytes() { return committedNow.load(std::memory_order_relaxed); }

std::size_t PixelBlock::Used() const {
  const std::lock_guard lock(mutex_);
  std::size_t used = 0;
  for (const Region& region : regions_) used += region.used;
  return used;
}

}  // namespace quillora::imageset
