#include "velmara/boundary.h"

#include <cstring>
#include <new>
#include <string_view>

#include "velmara/status_error.h"

namespace velmara_internal {
namespace {

// Trivially destructible, so that it is never destroyed before the thread's last call: a
// host may still call in from a global destructor or an atexit handler, which the C++
// runtime runs after the main thread's thread_local objects are gone.
struct LastError {
  std::int32_t status = VELMARA_STATUS_OK;
  char message[kLastErrorBytes] = {};
};

thread_local LastError lastError;

}  // namespace

void StoreLastError(std::int32_t status, const char* message) noexcept {
  lastError.status = status;
  const std::string_view text = message != nullptr ? message : "";
  if (text.size() < kLastErrorBytes) {
    std::memcpy(lastError.message, text.data(), text.size());
    lastError.message[text.size()] = '\0';
    return;
  }
  // Cut short at a character's start, and said to be.
  constexpr std::string_view kCut = "...";
  std::size_t keep = kLastErrorBytes - 1 - kCut.size();
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  std::memcpy(lastError.message, text.data(), keep);
  std::memcpy(lastError.message + keep, kCut.data(), kCut.size());
  lastError.message[keep + kCut.size()] = '\0';
}

void StoreCurrentException() noexcept {
  try {
    throw;
  } catch (const StatusError& error) {
    StoreLastError(error.Status(), error.what());
  } catch (const std::bad_alloc&) {
    StoreLastError(VELMARA_STATUS_OUT_OF_MEMORY, "out of memory");
  } catch (const std::exception& error) {
    StoreLastError(VELMARA_STATUS_INTERNAL, error.what());
  } catch (...) {
    StoreLastError(VELMARA_STATUS_INTERNAL, "unknown failure");
  }
}

std::int32_t LastStatus() noexcept { return lastError.status; }

const char* LastMessage() noexcept { return lastError.message; }

}  // namespace velmara_internal
