#pragma once

#include <cstdint>
#include <string>

#include "base/status_error.h"

namespace quillora::imageset {

// A failure of the image set itself (the binder, the description, the model's rules). The
// message says what was wrong and where; the status is RECORDS_DAMAGED unless said
// otherwise. The layers below throw their own kinds; all share StatusError.
class ImageSetError : public StatusError {
 public:
  explicit ImageSetError(const std::string& message)
      : StatusError(VELMARA_STATUS_RECORDS_DAMAGED, message) {}
  ImageSetError(std::int32_t status, const std::string& message) : StatusError(status, message) {}
};

}  // namespace quillora::imageset
