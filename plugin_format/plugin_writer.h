#pragma once
// The one writer of plug-in files: a module of either kind written from a template, with
// a new resource area and every field that names the module rewritten for the
// animation (ELF: the identity note; PE: the version block and the export directory's
// Name), so that nothing of the template's own name remains. `quillora pack` and the
// build's packer write through it.
//
// The template is read by the plug-in file reader first (plugin_file.h): a file that
// info or verify refuses is refused here too. Then the layout a template must have is
// checked (elf_plugin.h, pe_plugin.h).

#include <cstddef>
#include <span>
#include <vector>

#include "plugin_format/plugin_file.h"
#include "plugin_format/plugin_identity.h"

namespace quillora::plugin_format {

// The plug-in <identity.name>.so or .dll (the template's kind) for the area. Throws
// PluginFileError, naming the template, when it is damaged, carries no resource area or
// a damaged identity, or is not laid out as a template.
[[nodiscard]] std::vector<std::byte> WritePlugin(const PluginFile& templateFile,
                                                 std::span<const std::byte> area,
                                                 const PluginIdentity& identity);

}  // namespace quillora::plugin_format
