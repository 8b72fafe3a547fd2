#include "velmara/boundary.h"

#include <new>
#include <string>

#include "velmara/status_error.h"

namespace velmara_internal {
namespace {

struct LastError {
  std::int32_t status = VELMARA_STATUS_OK;
  std::string message;
};

thread_local LastError lastError;

}  // namespace

void StoreLastError(std::int32_t status, const char* message) noexcept {
  lastError.status = status;
  try {
    lastError.message = message != nullptr ? message : "";
  } catch (...) {
    lastError.message.clear();
  }
}

std::int32_t CurrentStatus() noexcept {
  try {
    throw;
  } catch (const StatusError& error) {
    return error.Status();
  } catch (const std::bad_alloc&) {
    return VELMARA_STATUS_OUT_OF_MEMORY;
  } catch (...) {
    return VELMARA_STATUS_INTERNAL;
  }
}

void StoreCurrentException() noexcept {
  const std::int32_t status = CurrentStatus();
  try {
    throw;
  } catch (const std::bad_alloc&) {
    StoreLastError(status, "out of memory");
  } catch (const std::exception& error) {
    StoreLastError(status, error.what());
  } catch (...) {
    StoreLastError(status, "unknown failure");
  }
}

std::int32_t LastStatus() noexcept { return lastError.status; }

const char* LastMessage() noexcept { return lastError.message.c_str(); }

}  // namespace velmara_internal
