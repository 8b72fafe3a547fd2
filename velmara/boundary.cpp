#include "velmara/boundary.h"

#include <cstdio>
#include <new>
#include <string>

#include "imageset/image_set_error.h"
#include "imageset/streaming_image_set.h"
#include "resources/lzma_alone.h"
#include "resources/resource_area.h"
#include "velmara/status_error.h"

namespace velmara_internal {
namespace {

// What a thread's last error becomes once its own objects are destroyed: a host may
// still call in from a global destructor or an atexit handler, which the C++ runtime runs
// after the main thread's thread_local objects. Trivially destructible, so it outlives
// them; longer messages are cut short.
struct EndedThreadError {
  bool ended = false;
  std::int32_t status = VELMARA_STATUS_OK;
  char message[256] = {};
};

thread_local EndedThreadError endedError;

struct LastError {
  std::int32_t status = VELMARA_STATUS_OK;
  std::string message;

  ~LastError() {
    endedError.ended = true;
    endedError.status = status;
    message.copy(endedError.message, sizeof endedError.message - 1);
  }
};

thread_local LastError lastError;

}  // namespace

void StoreLastError(std::int32_t status, const char* message) noexcept {
  if (endedError.ended) {
    endedError.status = status;
    std::snprintf(endedError.message, sizeof endedError.message, "%s",
                  message != nullptr ? message : "");
    return;
  }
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
  } catch (const quillora::imageset::ImageSetError& error) {
    return error.Status();
  } catch (const quillora::imageset::DecodeCancelled&) {
    return VELMARA_STATUS_CANCELLED;
  } catch (const quillora::resources::ContainerError& error) {
    return error.Status();
  } catch (const quillora::resources::ResourceAreaError& error) {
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

std::int32_t LastStatus() noexcept {
  return endedError.ended ? endedError.status : lastError.status;
}

const char* LastMessage() noexcept {
  return endedError.ended ? endedError.message : lastError.message.c_str();
}

}  // namespace velmara_internal
