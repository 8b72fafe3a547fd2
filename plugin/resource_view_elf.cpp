// Linux: the resource area lives in this module's .rodata between two hidden symbols,
// defined by the per-plug-in file generated from embed_resource_area.cpp.in.

#include "plugin/resource_view.h"

extern "C" {
extern const std::byte quillora_resource_area_begin[];
extern const std::byte quillora_resource_area_end[];
}

namespace quillora::plugin {

std::span<const std::byte> OwnResourceArea() {
  return {quillora_resource_area_begin, quillora_resource_area_end};
}

}  // namespace quillora::plugin
