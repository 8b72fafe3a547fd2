#pragma once
// The Linux plug-in file and how a new one is written from a template.
//
// Every plug-in (and the template, which carries an empty area) ends in one loadable
// segment of its own, read-only, placed there by plugin/area_segment.ld.in:
//   kAreaSection      at the segment's start, the address the plug-in's code knows
//                     (symbol kAreaSymbol): the area's byte count (64-bit
//                     little-endian), then the area
//   kIdentitySection  the identity note, 4-aligned, with a PT_NOTE of its own: owner
//                     kIdentityOwner ("Quillora"), type kIdentityNoteType (1), and as
//                     its desc the strings of the Windows version block in their order
//                     (plugin_identity.h's VersionStrings) and then Guid, each key NUL
//                     value NUL (UTF-8), at most 16 KiB
// (the names are in format_names.h). The note's InternalName and OriginalFilename,
// <name>.so as a version block's are <name>.dll, are the only place an ELF plug-in names
// itself: a template has no DT_SONAME. The template's own note
// (plugin/template_identity.cpp.in) names the template; the writer writes every other.
// Only non-loaded data (symbol tables, section names, the section header table) may
// follow the segment in the file. Writing a plug-in replaces the segment's bytes, grows
// or shrinks the segment in place (it is the last one, so no address moves), and shifts
// what follows it by a multiple of 64 bytes, keeping every alignment.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "plugin_format/file_bytes.h"
#include "plugin_format/plugin_file.h"
#include "plugin_format/plugin_identity.h"

namespace quillora::plugin_format {

// The identity note's bytes (header, owner "Quillora", the strings), 4-aligned.
[[nodiscard]] std::vector<std::byte> IdentityNote(const IdentityStrings& strings);

// A plug-in for the area and identity, from a template that the reader has read. Throws
// PluginFileError when the template is not laid out as above.
[[nodiscard]] std::vector<std::byte> WriteElfPlugin(const PluginFile& templateFile,
                                                    std::span<const std::byte> area,
                                                    const PluginIdentity& identity);

}  // namespace quillora::plugin_format
