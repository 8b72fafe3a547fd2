/*
 * Keeps the count and its peak in two atomics without a lock. TryCharge decides whether bytes fit,
 * and Charge turns its false into a StatusError worded by OverMessage.
 */
#include "base/memory_budget.h"

#include "base/format_count.h"
#include "base/status_error.h"
#include "velmara/velmara.h"

namespace quillora {

bool MemoryBudget::TryCharge(std::uint64_t bytes) noexcept {
  std::uint64_t used = used_.load(std::memory_order_relaxed);
  do {
    // Subtracts from the limit because used + bytes could wrap around. With a limit of 100 and 90
    // used, 20 more compares 90 > 80 and is refused. A failed exchange reloads used, so the test
    // repeats on the fresh count.
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  NotePeak(used + bytes);
  return true;
}

void MemoryBudget::Charge(std::uint64_t bytes, const std::string& what) {
  if (!TryCharge(bytes)) Refuse(bytes, what);
}

void MemoryBudget::Refuse(std::uint64_t bytes, const std::string& what) const {
  throw StatusError(VELMARA_STATUS_OVER_LIMIT, OverMessage(bytes, what));
}

void MemoryBudget::Release(std::uint64_t bytes) noexcept {
  used_.fetch_sub(bytes, std::memory_order_relaxed);
}

void MemoryBudget::ExpectRoom(std::uint64_t bytes, const std::string& what) const {
  const std::uint64_t used = Used();
  if (bytes > limit_ || used > limit_ - bytes) {
    throw StatusError(VELMARA_STATUS_OVER_LIMIT, OverMessage(bytes, what));
  }
}

std::string MemoryBudget::OverMessage(std::uint64_t bytes, const std::string& what) const {
  return "over the memory budget of " + FormatCount(limit_) + " bytes: " + what + " asks for " +
         FormatCount(bytes) + " bytes with " + FormatCount(Used()) + " already counted";
}

void MemoryBudget::NotePeak(std::uint64_t used) noexcept {
  std::uint64_t peak = peak_.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once another thread has stored an equal or
  // higher one.
  while (used > peak && !peak_.compare_exchange_weak(peak, used, std::memory_order_relaxed)) {
  }
}

}  // namespace quillora
