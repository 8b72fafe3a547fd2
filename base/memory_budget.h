#pragma once
// One count of the bytes that a decode's input makes it allocate: the LZMA decoder's
// tables, the record stream and the record graph, each byte array, each bitmap's pixels,
// and the scratch that decoding a PNG needs while it runs. Every such allocation is
// charged here before it is made, so that a small payload cannot make a decode hold more
// than the budget allows however its pieces are arranged, on however many threads. What a
// decode keeps (pixels, files) is charged for good; scratch is given back once it is freed.

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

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

  // The same, with what made only when the bytes do not fit: for the charges on every
  // decode's way, whose text only a refusal reads.
  template <class Describe>
  requires std::is_invocable_r_v<std::string, const Describe&>
  void Charge(std::uint64_t bytes, const Describe& what) {
    if (!TryCharge(bytes)) Refuse(bytes, what());
  }

  // Charge without a throw: false (count unchanged) when the bytes would not fit.
  [[nodiscard]] bool TryCharge(std::uint64_t bytes) noexcept;

  // Gives back bytes charged before, once their memory is freed.
  void Release(std::uint64_t bytes) noexcept;

  // Throws as Charge would if bytes more did not fit now, counting nothing: for a need
  // known ahead (the scratch of the largest frame) that is charged when it is allocated.
  void ExpectRoom(std::uint64_t bytes, const std::string& what) const;

  // The message Charge throws with.
  [[nodiscard]] std::string OverMessage(std::uint64_t bytes, const std::string& what) const;

  [[nodiscard]] std::uint64_t Limit() const { return limit_; }
  [[nodiscard]] std::uint64_t Used() const { return used_.load(std::memory_order_relaxed); }
  // The most that was counted at once.
  [[nodiscard]] std::uint64_t Peak() const { return peak_.load(std::memory_order_relaxed); }

 private:
  void NotePeak(std::uint64_t used) noexcept;
  [[noreturn]] void Refuse(std::uint64_t bytes, const std::string& what) const;

  const std::uint64_t limit_;
  std::atomic<std::uint64_t> used_{0};
  std::atomic<std::uint64_t> peak_{0};
};

}  // namespace quillora
