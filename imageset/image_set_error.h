#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "velmara/velmara.h"

namespace quillora::imageset {

// Every failure of the image-set subsystem (records, binder, description, frame images,
// limits). The message says what was wrong and where; the status is the
// VELMARA_STATUS_* value that the C ABI reports for it.
class ImageSetError : public std::runtime_error {
 public:
  explicit ImageSetError(const std::string& message)
      : ImageSetError(VELMARA_STATUS_RECORDS_DAMAGED, message) {}
  ImageSetError(std::int32_t status, const std::string& message)
      : std::runtime_error(message), status_(status) {}

  [[nodiscard]] std::int32_t Status() const { return status_; }

 private:
  std::int32_t status_;
};

}  // namespace quillora::imageset
