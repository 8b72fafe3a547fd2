#pragma once
// Where the plug-in finds its own embedded resource area. Platform-specific; one small
// file per platform implements it:
//   resource_view_elf.cpp      Linux: the area starts the module's last segment
//                              (plugin/area_segment.ld.in), its byte count first.
//   resource_view_windows.cpp  Windows: the RCDATA resource of this module, not the
//                              host and not Velmara.

#include <cstddef>
#include <span>

namespace quillora::plugin {

// The read-only bytes of this module's resource area, exactly as the packer wrote them.
// A view into the module image: nothing is copied or cached, and it needs no release.
// May be empty.
[[nodiscard]] std::span<const std::byte> OwnResourceArea();

}  // namespace quillora::plugin
