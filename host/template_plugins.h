#pragma once
// Where `quillora pack` finds the template plug-in of a target: given on the command
// line, or installed with quillora: beside the program (the build tree, the Windows
// zip) or where the install puts them (lib/quillora/templates/ of a Linux prefix). A
// Linux build and its install carry both kinds, the .dll cross-built with MinGW-w64.

#include <filesystem>
#include <string>
#include <vector>

#include "plugin_format/plugin_kind.h"

namespace quillora::host {

// "quillora_template.so" or "quillora_template.dll".
[[nodiscard]] std::string TemplateFileName(plugin_format::PluginKind kind);

// The places searched, in order.
[[nodiscard]] std::vector<std::filesystem::path> TemplateCandidates(plugin_format::PluginKind kind);

// The first candidate that exists; throws std::runtime_error listing the places tried.
[[nodiscard]] std::filesystem::path FindTemplate(plugin_format::PluginKind kind);

}  // namespace quillora::host
