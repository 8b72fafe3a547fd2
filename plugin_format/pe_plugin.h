#pragma once
// The Windows plug-in file and how a new one is written from a template.
//
// A plug-in DLL (and the template, which carries an empty area) keeps its resources in
// the section .rsrc, which is the last section but for the base relocations (.reloc),
// with nothing after them in the file: no symbol table and no signature; its export
// directory lies before .rsrc. The resources are the RCDATA kAreaResourceName (the area,
// plugin/resource_view_windows.cpp) and the version block (VERSION 1), both language
// neutral. Writing a plug-in builds a new .rsrc at the same address, holding the
// resources and then the module's file name, which the export directory's Name now
// points at (the template's own name there is cleared); it moves .reloc behind .rsrc
// (its content names no .rsrc address), sets the image size and the header checksum.
// The code is never touched.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plugin_format/plugin_file.h"
#include "plugin_format/plugin_identity.h"

namespace quillora::plugin_format {

// A plug-in for the area and identity, from a template that the reader has read. Throws
// PluginFileError when the template is not laid out as above.
[[nodiscard]] std::vector<std::byte> WritePePlugin(const PluginFile& templateFile,
                                                   std::span<const std::byte> area,
                                                   const PluginIdentity& identity);

// The PE image checksum of file, with its CheckSum field counted as zero.
[[nodiscard]] std::uint32_t PeChecksum(std::span<const std::byte> file);

// Sets the header's CheckSum field to PeChecksum(file).
void SetPeChecksum(std::vector<std::byte>& file);

}  // namespace quillora::plugin_format
