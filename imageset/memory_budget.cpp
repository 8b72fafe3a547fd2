/*
 * Adds each charge to a shared total by compare-and-swap, so concurrent charges cannot together
 * pass the limit.
 */
#include "imageset/memory_budget.h"

#include "imageset/image_set_error.h"
#include "imageset/nrbf_records.h"
#include "velmara/velmara.h"

namespace quillora::imageset {

void MemoryBudget::Charge(std::uint64_t bytes, const std::string& what) {
  std::uint64_t used = used_.load(std::memory_order_relaxed);
  // A failed exchange reloads used, so the limit is tested again.
  do {
    // Subtracting avoids overflow in used + bytes: with limit 100 and 70 used, 30 passes, 31
    // throws and used_ stays 70.
    if (bytes > limit_ || used > limit_ - bytes) {
      throw ImageSetError(VELMARA_STATUS_OVER_LIMIT,
                          "over the memory budget of " + nrbf::FormatCount(limit_) +
                              " bytes: " + what + " asks for " + nrbf::FormatCount(bytes) +
                              " bytes with " + nrbf::FormatCount(used) + " already counted");
    }
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
}

}  // namespace quillora::imageset
