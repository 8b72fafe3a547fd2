#pragma once
// The Linux plug-in file and how a new one is written from a template.
//
// Every plug-in (and the template, which carries an empty area) ends in one loadable
// segment of its own, read-only, placed there by plugin/area_segment.ld:
//   .quillora.resource_area   at the segment's start, the address the plug-in's code
//                             knows (symbol quillora_resource_area): the area's byte
//                             count (64-bit little-endian), then the area
//   .note.quillora.identity   the identity note (plugin/identity.cmake), 4-aligned,
//                             with a PT_NOTE of its own
// Only non-loaded data (symbol tables, section names, the section header table) may
// follow the segment in the file. Writing a plug-in replaces the segment's bytes, grows
// or shrinks the segment in place (it is the last one, so no address moves), and shifts
// what follows it by a multiple of 64 bytes, keeping every alignment.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "plugin_format/file_bytes.h"
#include "plugin_format/plugin_identity.h"

namespace quillora::plugin_format {

inline constexpr char kElfAreaSection[] = ".quillora.resource_area";
inline constexpr char kElfIdentitySection[] = ".note.quillora.identity";

// The identity note's bytes (header, owner "Quillora", the strings), 4-aligned.
[[nodiscard]] std::vector<std::byte> IdentityNote(const IdentityStrings& strings);

// A plug-in for the area and identity, from the template's bytes. Throws
// PluginFileError when the template is not laid out as above.
[[nodiscard]] std::vector<std::byte> WriteElfPlugin(std::span<const std::byte> templateFile,
                                                    std::span<const std::byte> area,
                                                    const PluginIdentity& identity);

// The resource area a plug-in file carries (a view into file).
[[nodiscard]] std::span<const std::byte> ElfResourceArea(std::span<const std::byte> file);

}  // namespace quillora::plugin_format
