#pragma once
// What a handle keeps alive: one decoded image set and, parsed on first request and
// then kept, its checked animation description. The description is read once per image
// set whichever thread asks first; a description that breaks a rule gives the same
// failure on every request.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "imageset/image_set.h"
#include "imageset/image_set_animation.h"

namespace velmara_internal {

class ImageSetObject {
 public:
  explicit ImageSetObject(std::shared_ptr<const quillora::imageset::ImageSet> imageSet)
      : imageSet_(std::move(imageSet)) {}

  [[nodiscard]] const quillora::imageset::ImageSet& ImageSet() const { return *imageSet_; }

  // Throws the description's ImageSetError (DESCRIPTION_INVALID) on every call when it
  // breaks a rule.   [thread-safe]
  [[nodiscard]] const quillora::imageset::ImageSetAnimation& Animation() const;

 private:
  std::shared_ptr<const quillora::imageset::ImageSet> imageSet_;
  mutable std::once_flag parsed_;
  mutable std::optional<quillora::imageset::ImageSetAnimation> animation_;
  mutable std::exception_ptr failure_;
};

}  // namespace velmara_internal
