#include "base/memory_budget.h"

#include "base/format_count.h"
#include "base/status_error.h"
#include "velmara/velmara.h"

namespace quillora {

void MemoryBudget::Charge(std::uint64_t bytes, const std::string& what) {
  std::uint64_t used = used_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ || used > limit_ - bytes) {
      throw StatusError(VELMARA_STATUS_OVER_LIMIT,
                        "over the memory budget of " + FormatCount(limit_) + " bytes: " + what +
                            " asks for " + FormatCount(bytes) + " bytes with " +
                            FormatCount(used) + " already counted");
    }
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
}

}  // namespace quillora
