#pragma once
// The one place where decoding a PNG allocates memory of its own: stb_image's buffers (the
// image data gathered, the inflated scanlines, each interlace pass, the 16-bit, palette
// and channel conversions) come here through STBI_MALLOC, STBI_REALLOC and STBI_FREE.
// Each block is charged to the decode's budget before it is made and given back when it
// is freed, so that the budget sees the decoder's peak, on whichever thread it runs.
// Large blocks are mapped from the system directly and unmapped when freed, so that what
// a decode frees is no longer resident once it returns.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/memory_budget.h"

namespace quillora::png {

class ScratchMemory {
 public:
  // budget may be null: the memory is then only allocated. what names the file in a
  // refusal (e.g. "PNG scratch").
  ScratchMemory(MemoryBudget* budget, std::string what);
  ScratchMemory(const ScratchMemory&) = delete;
  ScratchMemory& operator=(const ScratchMemory&) = delete;

  // Null when the budget or the system refuses; the first refusal is kept.
  [[nodiscard]] void* Allocate(std::size_t bytes) noexcept;
  [[nodiscard]] void* Reallocate(void* block, std::size_t bytes) noexcept;
  // Any block of any ScratchMemory (it remembers whose budget it was charged to).
  static void Free(void* block) noexcept;

  // Whether an allocation was refused; then ThrowRefusal throws PngError: OVER_LIMIT with
  // the budget's message, or OUT_OF_MEMORY when the system had no memory.
  [[nodiscard]] bool Refused() const { return refusedBytes_ != 0; }
  [[noreturn]] void ThrowRefusal() const;

 private:
  MemoryBudget* budget_;
  std::string what_;
  std::size_t refusedBytes_ = 0;
  bool overBudget_ = false;
  std::string refusal_;
};

// While it lives, stb_image's allocations on the calling thread go to memory.
class StbMemoryScope {
 public:
  explicit StbMemoryScope(ScratchMemory& memory);
  ~StbMemoryScope();
  StbMemoryScope(const StbMemoryScope&) = delete;
  StbMemoryScope& operator=(const StbMemoryScope&) = delete;

 private:
  ScratchMemory* previous_;
};

// stb_image's allocator (stb_image_png.h).
void* StbAllocate(std::size_t bytes) noexcept;
void* StbReallocate(void* block, std::size_t bytes) noexcept;
void StbFree(void* block) noexcept;

// Bytes of scratch mapped from the system now, over every thread (for measurements).
[[nodiscard]] std::size_t MappedScratchBytes() noexcept;

}  // namespace quillora::png
