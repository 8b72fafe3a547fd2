// Linux: the resource area lives in this module's last segment, in the section
// kAreaSection: its byte count (64-bit little-endian), then its bytes. The symbol
// kAreaSymbol marks the section's start, whose address is fixed when the module is
// linked; `quillora pack` rewrites what lies there (plugin_format/elf_plugin.h), so the
// count is read at run time rather than taken from an end symbol.

#include <cstdint>
#include <cstring>

#include "plugin/resource_view.h"
#include "plugin_format/format_names.h"

// The symbol's name as the format defines it; an asm label takes only a literal.
extern "C" const std::byte kOwnResourceArea[] __asm__(QUILLORA_FORMAT_AREA_SYMBOL);

namespace quillora::plugin {

std::span<const std::byte> OwnResourceArea() {
  std::uint64_t size = 0;
  std::memcpy(&size, kOwnResourceArea, sizeof size);  // x86-64: little-endian
  return {kOwnResourceArea + sizeof size, static_cast<std::size_t>(size)};
}

}  // namespace quillora::plugin
