#pragma once
// Velmara's own failures (arguments, handles, kinds, indices, text): an exception that
// carries the VELMARA_STATUS_* code the C ABI reports for it. The other modules' errors
// carry theirs too (ContainerError, ResourceAreaError, ImageSetError); boundary.h maps
// all of them in one place.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "velmara/velmara.h"

namespace velmara_internal {

class StatusError : public std::runtime_error {
 public:
  StatusError(std::int32_t status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  [[nodiscard]] std::int32_t Status() const { return status_; }

 private:
  std::int32_t status_;
};

[[noreturn]] inline void Throw(std::int32_t status, const std::string& message) {
  throw StatusError(status, message);
}

}  // namespace velmara_internal
