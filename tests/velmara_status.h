#pragma once
// Checks a failed Velmara call the way hosts should branch on it: the status code first,
// then (for people) a part of the message.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "velmara/velmara.h"

namespace quillora::tests {

// result: what the call returned; status: the expected VELMARA_STATUS_*; part: a piece of
// the expected message ("" for any).
inline ::testing::AssertionResult FailedWith(int32_t result, int32_t status,
                                             std::string_view part) {
  if (result != VELMARA_FAILED) return ::testing::AssertionFailure() << "the call succeeded";
  const int32_t found = Velmara_LastStatus();
  const std::string message = Velmara_LastError();
  if (found != status) {
    return ::testing::AssertionFailure()
           << "status " << found << " (" << Velmara_StatusText(found) << "), expected " << status
           << " (" << Velmara_StatusText(status) << "); message: " << message;
  }
  if (message.find(part) == std::string::npos) {
    return ::testing::AssertionFailure()
           << "message \"" << message << "\" does not contain \"" << part << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Clears the thread's last error, so that a check reads only what the next call stored.
inline void ClearLastError() { Velmara_SetLastError(VELMARA_STATUS_OK, nullptr); }

}  // namespace quillora::tests
