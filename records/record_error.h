#pragma once
// A record stream that cannot be read or written as it stands: the message names the
// record (1-based index) and its byte offset; the status is RECORDS_DAMAGED unless said
// otherwise (OVER_LIMIT for a stream past its limits).

#include <cstdint>
#include <string>

#include "base/status_error.h"

namespace quillora::records {

class RecordError : public StatusError {
 public:
  explicit RecordError(const std::string& message)
      : StatusError(VELMARA_STATUS_RECORDS_DAMAGED, message) {}
  RecordError(std::int32_t status, const std::string& message) : StatusError(status, message) {}
};

}  // namespace quillora::records
