/*
 * Builds the list of places where a target's template may stand and picks the first that is a
 * regular file. The places derive from the program's own folder, so the working directory plays no
 * part in the choice.
 */
#include "host/template_plugins.h"

#include <stdexcept>
#include <system_error>

#include "host/executable_directory.h"

namespace quillora::host {

std::string TemplateFileName(plugin_format::PluginKind kind) {
  return "quillora_template" + std::string(plugin_format::Extension(kind));
}

std::vector<std::filesystem::path> TemplateCandidates(plugin_format::PluginKind kind) {
  const std::filesystem::path folder = ExecutableDirectory();
  // An unknown folder gives an empty list, which FindTemplate words differently from a list whose
  // places were all tried.
  if (folder.empty()) return {};
  const std::string file = TemplateFileName(kind);
  return {folder / file, (folder / QUILLORA_INSTALLED_TEMPLATE_DIR / file).lexically_normal()};
}

std::filesystem::path FindTemplate(plugin_format::PluginKind kind) {
  std::string tried;
  for (const std::filesystem::path& candidate : TemplateCandidates(kind)) {
    std::error_code error;
    // With an error code given, a candidate that cannot be examined counts as absent and the
    // search goes on.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    tried += (tried.empty() ? "" : ", ") + candidate.string();
  }
  throw std::runtime_error(
      "no template plug-in " + TemplateFileName(kind) + " (looked for " +
      (tried.empty() ? std::string("none: the program's folder is unknown") : tried) +
      "); give one with --template");
}

}  // namespace quillora::host
