#pragma once
// The Windows plug-in file and how a new one is written from a template.
//
// A plug-in DLL (and the template, which carries an empty area) keeps its resources in
// the section .rsrc, which is the last section but for the base relocations (.reloc),
// with nothing after them in the file: no symbol table and no signature. The resources
// are the RCDATA "QUILLORA_RESOURCE_AREA" (the area, plugin/resource_view_windows.cpp)
// and the version block (VERSION 1), both language neutral. Writing a plug-in builds a
// new .rsrc at the same address, moves .reloc behind it (its content names no .rsrc
// address), sets the image size and the header checksum. The code is never touched.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plugin_format/plugin_identity.h"

namespace quillora::plugin_format {

inline constexpr char16_t kAreaResourceNameUtf16[] = u"QUILLORA_RESOURCE_AREA";

// A plug-in for the area and identity, from the template's bytes. Throws
// PluginFileError when the template is not laid out as above.
[[nodiscard]] std::vector<std::byte> WritePePlugin(std::span<const std::byte> templateFile,
                                                   std::span<const std::byte> area,
                                                   const PluginIdentity& identity);

// The resource area a plug-in file carries (a view into file).
[[nodiscard]] std::span<const std::byte> PeResourceArea(std::span<const std::byte> file);

// The PE image checksum of file, with its CheckSum field counted as zero.
[[nodiscard]] std::uint32_t PeChecksum(std::span<const std::byte> file);

// Sets the header's CheckSum field to PeChecksum(file).
void SetPeChecksum(std::vector<std::byte>& file);

}  // namespace quillora::plugin_format
