#pragma once
// The one place where a failure becomes the C ABI's form: every exported function runs
// its work inside Boundary(), which catches every exception, stores its status code and
// message as the calling thread's last error and returns VELMARA_FAILED. Nothing unwinds
// into the caller.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "base/status_error.h"
#include "velmara/velmara.h"

namespace velmara_internal {

// The most bytes a last error's message keeps, its terminating NUL included.
inline constexpr std::size_t kLastErrorBytes = 4096;

// Stores status and message as the calling thread's last error; never throws. A message
// longer than kLastErrorBytes - 1 bytes is cut short at a character's start and ends in
// "...".
void StoreLastError(std::int32_t status, const char* message) noexcept;

// The status code and message of the exception being handled, stored as the last error.
void StoreCurrentException() noexcept;

template <class Work>
std::int32_t Boundary(Work&& work) noexcept {
  try {
    work();
    return VELMARA_OK;
  } catch (const quillora::StatusError& error) {
    // The usual failure, stored without rethrowing it to learn its kind: an unwind costs
    // more than most calls.
    StoreLastError(error.Status(), error.what());
  } catch (...) {
    StoreCurrentException();
  }
  return VELMARA_FAILED;
}

[[nodiscard]] std::int32_t LastStatus() noexcept;
[[nodiscard]] const char* LastMessage() noexcept;

}  // namespace velmara_internal
