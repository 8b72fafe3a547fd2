#pragma once
// A PNG file that cannot be decoded or written: the message names the chunk and the rule;
// the status is IMAGE_DAMAGED unless said otherwise (OVER_LIMIT for a size over the
// limits or the budget, OUT_OF_MEMORY when the system refuses the memory).

#include <cstdint>
#include <string>

#include "base/status_error.h"

namespace quillora::png {

class PngError : public StatusError {
 public:
  explicit PngError(const std::string& message)
      : StatusError(VELMARA_STATUS_IMAGE_DAMAGED, message) {}
  PngError(std::int32_t status, const std::string& message) : StatusError(status, message) {}
};

}  // namespace quillora::png
