#include "velmara/handle_table.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "velmara/status_error.h"

namespace velmara_internal {
namespace {

// A handle value is its serial number times an odd constant (mod 2^64): a bijection, so
// values never repeat, small serials give large scattered values that small integers and
// pointer-looking guesses do not hit, and a value can be mapped back to tell "freed"
// from "never made". The arithmetic is in the handle's own width: where pointers have 32
// bits (WebAssembly), mod 2^32 with the constant's low half, still odd.
using HandleBits = std::uintptr_t;
constexpr HandleBits kMultiplier = static_cast<HandleBits>(0x9E3779B97F4A7C15ull);

constexpr HandleBits MultiplicativeInverse(HandleBits odd) {
  HandleBits inverse = odd;  // correct to 3 bits; each step doubles them
  for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
  return inverse;
}
constexpr HandleBits kInverse = MultiplicativeInverse(kMultiplier);
static_assert(static_cast<HandleBits>(kMultiplier * kInverse) == 1);

// The table's key of a handle value, the same for the value made and the value given back.
std::uint64_t Key(std::intptr_t handle) { return static_cast<HandleBits>(handle); }

std::string HandleText(std::intptr_t handle) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(static_cast<std::uintptr_t>(handle)));
  return text;
}

}  // namespace

std::intptr_t HandleTable::Alloc(Object object) {
  std::lock_guard lock(mutex_);
  const auto value = static_cast<std::intptr_t>(static_cast<HandleBits>(issued_ + 1) * kMultiplier);
  live_.emplace(Key(value), std::move(object));  // may throw bad_alloc; nothing changed then
  ++issued_;
  return value;
}

void HandleTable::Free(std::intptr_t handle) {
  Object released;  // destroyed after the lock is dropped
  {
    std::lock_guard lock(mutex_);
    const auto found = live_.find(Key(handle));
    if (found == live_.end()) ThrowNotLive(handle);
    released = std::move(found->second);
    live_.erase(found);
  }
}

HandleTable::Object HandleTable::Get(std::intptr_t handle) const {
  std::lock_guard lock(mutex_);
  const auto found = live_.find(Key(handle));
  if (found == live_.end()) ThrowNotLive(handle);
  return found->second;
}

std::size_t HandleTable::LiveCount() const {
  std::lock_guard lock(mutex_);
  return live_.size();
}

void HandleTable::ThrowNotLive(std::intptr_t handle) const {
  const HandleBits serial = static_cast<HandleBits>(handle) * kInverse;
  if (serial >= 1 && serial <= issued_) {
    Throw(VELMARA_STATUS_NOT_A_LIVE_HANDLE, "handle " + HandleText(handle) + " was already freed");
  }
  Throw(VELMARA_STATUS_NOT_A_LIVE_HANDLE,
        "handle " + HandleText(handle) + " is not a Velmara handle (never allocated)");
}

// Never destroyed: a host may free its handles from a global destructor or an atexit
// handler, which run after the destructors of statics made later than the host's own.
HandleTable& HandleTable::Instance() {
  static HandleTable* const table = new HandleTable;
  return *table;
}

}  // namespace velmara_internal
