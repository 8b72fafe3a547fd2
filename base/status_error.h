#pragma once
// The one base of every failure inside the decoding layers and Velmara: an exception whose
// message says what was wrong and where, and which carries the VELMARA_STATUS_* code that
// the C ABI reports for it. Each layer throws its own kind (records::RecordError,
// png::PngError, imageset::ImageSetError, the container's and the resource area's), and
// Velmara's boundary maps them all by this base alone.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "velmara/velmara.h"

namespace quillora {

class StatusError : public std::runtime_error {
 public:
  StatusError(std::int32_t status, const std::string& message)
      : std::runtime_error(message), status_(status) {}

  [[nodiscard]] std::int32_t Status() const { return status_; }

 private:
  std::int32_t status_;
};

}  // namespace quillora
