#pragma once

#include <stdexcept>

namespace quillora::imageset {

// Every failure of the image-set subsystem (records, binder, description, frame images).
// The message says what was wrong and where.
class ImageSetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillora::imageset
