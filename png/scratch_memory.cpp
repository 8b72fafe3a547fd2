/*
 * Hands out decoder memory that is charged to a budget and can be freed without knowing who
 * allocated it. Allocate charges the budget, takes memory from mmap or the heap, and puts a
 * BlockHeader in front of the block; Free reads that header to undo both steps. StbMemoryScope
 * sets the ScratchMemory that the Stb functions use on the current thread. Failures come back as
 * null, and ThrowRefusal later turns the recorded one into a PngError.
 */
#include "png/scratch_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "base/format_count.h"
#include "png/png_error.h"

namespace quillora::png {
namespace {

// Before every block: what it is, so that a free needs no context.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t bytes;   // asked for, charged to budget
  std::size_t mapped;  // bytes mapped (header included), 0 from the heap
  // Null when nothing was charged; otherwise the budget must outlive the block, since Free
  // releases to it.
  MemoryBudget* budget;
};
constexpr std::size_t kHeader = sizeof(BlockHeader);

// From this size on a block is mapped: the heap would keep it resident after it is freed.
// Under AddressSanitizer every block comes from the heap, where the sanitizer (and the
// fuzz targets' count of live bytes) sees it.
constexpr std::size_t kMapFrom = std::size_t{1} << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLarge = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLarge = false;
#else
constexpr bool kMapLarge = true;
#endif
#else
constexpr bool kMapLarge = true;
#endif

// Shared by all threads. Relaxed order is enough because no other data is published through it.
std::atomic<std::size_t> mappedNow{0};

thread_local ScratchMemory* current = nullptr;

BlockHeader* HeaderOf(void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<std::byte*>(block) - kHeader);
}

void* Raw(std::size_t total, std::size_t& mapped) noexcept {
#if defined(__linux__)
  // total includes the header, so a request slightly under 1 MiB is already mapped.
  if (kMapLarge && total >= kMapFrom) {
    void* block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    mapped = total;
    mappedNow.fetch_add(total, std::memory_order_relaxed);
    return block;
  }
#endif
  mapped = 0;
  return std::malloc(total);
}

void ReleaseRaw(BlockHeader* header) noexcept {
#if defined(__linux__)
  if (header->mapped != 0) {
    // Before munmap, because the header lies inside the mapping and is gone afterwards.
    mappedNow.fetch_sub(header->mapped, std::memory_order_relaxed);
    munmap(header, header->mapped);
    return;
  }
#endif
  std::free(header);
}

}  // namespace

ScratchMemory::ScratchMemory(MemoryBudget* budget, std::string what)
    : budget_(budget), what_(std::move(what)) {}

void* ScratchMemory::Allocate(std::size_t bytes) noexcept {
  // Adding the header would wrap around to a tiny block.
  if (bytes > ~std::size_t{0} - kHeader) {
    refusedBytes_ = bytes;
    return nullptr;
  }
  if (budget_ != nullptr && !budget_->TryCharge(bytes)) {
    if (!Refused()) {
      overBudget_ = true;
      // Building the message can itself throw, which would end the program in a noexcept function.
      // The refusal then stands without its text.
      try {
        refusal_ = budget_->OverMessage(bytes, what_);
      } catch (...) {
      }
    }
    refusedBytes_ = bytes;
    return nullptr;
  }
  std::size_t mapped = 0;
  void* raw = Raw(kHeader + bytes, mapped);
  if (raw == nullptr) {
    // The charge came before the allocation, so it has to be given back when the system refuses.
    if (budget_ != nullptr) budget_->Release(bytes);
    if (!Refused()) overBudget_ = false;
    refusedBytes_ = bytes;
    return nullptr;
  }
  auto* header = new (raw) BlockHeader{bytes, mapped, budget_};
  return reinterpret_cast<std::byte*>(header) + kHeader;
}

void* ScratchMemory::Reallocate(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return Allocate(bytes);
  BlockHeader* old = HeaderOf(block);
  // Growing 1 MiB to 2 MiB thus needs 3 MiB of budget for a moment. If that is refused, the old
  // block stays valid and still belongs to the caller, as with realloc.
  const std::size_t oldBytes = old->bytes;
  // A new block, then the copy: the budget sees both while both exist.
  void* grown = Allocate(bytes);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, oldBytes < bytes ? oldBytes : bytes);
  Free(block);
  return grown;
}

void ScratchMemory::Free(void* block) noexcept {
  if (block == nullptr) return;
  BlockHeader* header = HeaderOf(block);
  if (header->budget != nullptr) header->budget->Release(header->bytes);
  ReleaseRaw(header);
}

void ScratchMemory::ThrowRefusal() const {
  if (overBudget_) throw PngError(VELMARA_STATUS_OVER_LIMIT, refusal_);
  throw PngError(VELMARA_STATUS_OUT_OF_MEMORY, "out of memory: " + what_ + " asks for " +
                                                   FormatCount(refusedBytes_) +
                                                   " bytes, which the system refuses");
}

// Scopes nest: each restores the one before it, so they must end in reverse order on the thread
// that opened them.
StbMemoryScope::StbMemoryScope(ScratchMemory& memory) : previous_(current) { current = &memory; }

StbMemoryScope::~StbMemoryScope() { current = previous_; }

void* StbAllocate(std::size_t bytes) noexcept {
  if (current == nullptr) {
    // This object dies on return, but the block does not depend on it: its header holds a null
    // budget, which is all that Free looks at.
    ScratchMemory unbudgeted(nullptr, "PNG scratch");
    return unbudgeted.Allocate(bytes);
  }
  return current->Allocate(bytes);
}

void* StbReallocate(void* block, std::size_t bytes) noexcept {
  if (current == nullptr) {
    ScratchMemory unbudgeted(nullptr, "PNG scratch");
    return unbudgeted.Reallocate(block, bytes);
  }
  return current->Reallocate(block, bytes);
}

void StbFree(void* block) noexcept { ScratchMemory::Free(block); }

// Heap blocks are not counted, so smaller blocks do not show up here; the mapped ones count with
// their headers.
std::size_t MappedScratchBytes() noexcept { return mappedNow.load(std::memory_order_relaxed); }

}  // namespace quillora::png
