// Linux: the resource area lives in this module's last segment, in the section
// .quillora.resource_area: its byte count (64-bit little-endian), then its bytes. The
// symbol marks the section's start, whose address is fixed when the module is linked;
// `quillora pack` rewrites what lies there (plugin_format/elf_plugin.h), so the count is
// read at run time rather than taken from an end symbol.

#include <cstdint>
#include <cstring>

#include "plugin/resource_view.h"

extern "C" {
extern const std::byte quillora_resource_area[];
}

namespace quillora::plugin {

std::span<const std::byte> OwnResourceArea() {
  std::uint64_t size = 0;
  std::memcpy(&size, quillora_resource_area, sizeof size);  // x86-64: little-endian
  return {quillora_resource_area + sizeof size, static_cast<std::size_t>(size)};
}

}  // namespace quillora::plugin
