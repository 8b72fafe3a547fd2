#pragma once
// Velmara's own failures (arguments, handles, kinds, indices, text) are the decoding
// layers' one error base, quillora::StatusError, which carries the VELMARA_STATUS_* code
// the C ABI reports; boundary.h maps every failure by that base in one place.

#include <cstdint>
#include <string>

#include "base/status_error.h"

namespace velmara_internal {

using quillora::StatusError;

[[noreturn]] inline void Throw(std::int32_t status, const std::string& message) {
  throw StatusError(status, message);
}

}  // namespace velmara_internal
