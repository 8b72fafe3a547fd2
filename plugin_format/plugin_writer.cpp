/*
 * Hands the template to the ELF or the PE writer by its recorded format and puts the template's
 * path before the message of a PluginFileError thrown there.
 */
#include "plugin_format/plugin_writer.h"

#include "plugin_format/elf_plugin.h"
#include "plugin_format/pe_plugin.h"

namespace quillora::plugin_format {

std::vector<std::byte> WritePlugin(const PluginFile& templateFile, std::span<const std::byte> area,
                                   const PluginIdentity& identity) {
  // What the reader kept aside for a checker is a refusal here.
  (void)templateFile.Area();
  (void)templateFile.Identity();
  // Errors from the two accessor calls above, and an IdentityError from a writer, pass through
  // without this prefix.
  try {
    return templateFile.format == PluginKind::kElf ? WriteElfPlugin(templateFile, area, identity)
                                                   : WritePePlugin(templateFile, area, identity);
  } catch (const PluginFileError& failure) {
    throw PluginFileError("template \"" + templateFile.path.string() + "\": " + failure.what());
  }
}

}  // namespace quillora::plugin_format
