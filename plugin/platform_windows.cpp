// Windows: the name buffer comes from the COM task allocator, which every module of the
// process shares, so the host releases it with CoTaskMemFree whatever runtime it uses.

#include <objbase.h>

#include "plugin/platform.h"

namespace quillora::plugin {

void* VELMARA_CALL AllocateNameBuffer(std::size_t size) { return CoTaskMemAlloc(size); }

}  // namespace quillora::plugin
