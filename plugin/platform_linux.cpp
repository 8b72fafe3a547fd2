/*
 * Linux: malloc supplies the name buffer, so the caller uses free.
 */
#include <cstdlib>

#include "plugin/platform.h"

namespace quillora::plugin {

void* VELMARA_CALL AllocateNameBuffer(std::size_t size) { return std::malloc(size); }

}  // namespace quillora::plugin
