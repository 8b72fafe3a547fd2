#pragma once
// The plug-in's platform-specific pieces besides the resource view (resource_view.h).
// One small file per platform implements them:
//   platform_linux.cpp    malloc; the caller releases the name with free().
//   platform_windows.cpp  (added with the Windows build) CoTaskMemAlloc; the caller
//                         releases it with CoTaskMemFree.

#include <cstddef>

#include "velmara/velmara.h"

namespace quillora::plugin {

// Allocates the buffer GetName hands to its caller; NULL when out of memory.
void* VELMARA_CALL AllocateNameBuffer(std::size_t size);

}  // namespace quillora::plugin
