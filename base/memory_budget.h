#pragma once
// One count of the bytes that a decode's input makes it allocate: the record stream, each
// byte array, each bitmap's pixels. Every such allocation is charged here before it is
// made, so that a small payload cannot make a decode ask for more than the budget allows
// however its pieces are arranged. The count only grows: what a decode holds at its end
// is all of it at once.

#include <atomic>
#include <cstdint>
#include <string>

namespace quillora {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Counts bytes for what (e.g. "the pixels of bitmap \"1.png\" (300 x 300)"). Throws
  // StatusError (VELMARA_STATUS_OVER_LIMIT) naming the budget, what asked and how much
  // was counted before, leaving the count unchanged, when they would not fit.
  // Safe to call from several threads at once.
  void Charge(std::uint64_t bytes, const std::string& what);

  [[nodiscard]] std::uint64_t Limit() const { return limit_; }
  [[nodiscard]] std::uint64_t Used() const { return used_.load(std::memory_order_relaxed); }

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> used_{0};
};

}  // namespace quillora
