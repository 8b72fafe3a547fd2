/*
 * Parses the animation description at most once, keeping a failure inside the call_once so that
 * later calls rethrow it instead of parsing again.
 */
#include "velmara/image_set_object.h"

namespace velmara_internal {

const quillora::imageset::ImageSetAnimation& ImageSetObject::Animation() const {
  std::call_once(parsed_, [this] {
    try {
      animation_ = quillora::imageset::ReadImageSetAnimation(*imageSet_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
  if (failure_) std::rethrow_exception(failure_);
  return *animation_;
}

}  // namespace velmara_internal
