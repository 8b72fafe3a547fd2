#pragma once
// The plug-in's entry points. DllMain holds the two operations; the C exports GetName
// and GetImages (exports.cpp) call them and are the only place where a failure is turned
// into the C form (a null or 0 result plus Velmara's last error).

#include <cstdint>

namespace DllTemplate {

class DllMain {
 public:
  // The animation's name from the name resource, in a new NUL-terminated buffer from the
  // platform's name allocator (platform.h); the caller owns it. Throws on failure.
  [[nodiscard]] static char* GetName();

  // Decodes the payload resource afresh and writes a new Velmara handle into *images;
  // returns 1. On failure throws and leaves *images as it was.
  static int32_t GetImages(intptr_t* images);
};

}  // namespace DllTemplate
