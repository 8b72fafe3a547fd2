#pragma once
// The memory budget checked against what a decode really holds: every byte live in the
// heap (counted through the sanitizer's allocator hooks, on every thread) and every byte
// the pixel blocks have committed, sampled at each allocation. A decode whose peak passes
// its budget by more than 16 MiB is a finding, whatever its result.

#include <cstdint>

namespace quillora::fuzz {

class BudgetOracle {
 public:
  // Starts measuring from what is live now.
  explicit BudgetOracle(std::uint64_t budget);
  // Reports a finding when the peak since the start passed the budget by more than 16 MiB.
  void Check() const;

 private:
  std::uint64_t budget_;
  std::uint64_t baseline_;
};

}  // namespace quillora::fuzz
