#pragma once
// The strong handles behind Velmara's image-set handles: a table from handle value to
// the image set it keeps alive. Values are never reused, so a freed or invented value is
// recognised as such instead of reaching a stale object.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "velmara/image_set_object.h"

namespace velmara_internal {

class HandleTable {
 public:
  using Object = std::shared_ptr<const ImageSetObject>;

  // Makes a new handle to object (which may be null: a handle to no object).
  [[nodiscard]] std::intptr_t Alloc(Object object);

  // Frees a handle. Throws StatusError (NOT_A_LIVE_HANDLE) for a value that is not live,
  // saying whether it was freed before or never made.
  void Free(std::intptr_t handle);

  // The object a live handle refers to (possibly null); throws like Free otherwise.
  // The returned owner keeps the object alive even if another thread frees the handle.
  [[nodiscard]] Object Get(std::intptr_t handle) const;

  [[nodiscard]] std::size_t LiveCount() const;

  // The one table of the process; it lives until the process ends.
  [[nodiscard]] static HandleTable& Instance();

 private:
  [[noreturn]] void ThrowNotLive(std::intptr_t handle) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Object> live_;
  std::uint64_t issued_ = 0;  // how many handles were ever made
};

}  // namespace velmara_internal
