/*
 * Vets a path and then has the file parsed, so that both a bad path and a bad layout reach the
 * caller as one exception type, UnreadableInput.
 */
#include "host/plugin_input.h"

#include <string>

namespace quillora::host {

namespace fs = std::filesystem;

void CheckInputFile(const fs::path& path) {
  std::error_code error;
  // With an error code given, status does not throw: a path that cannot be examined gets a type
  // other than regular, which the last test rejects.
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found)
    throw UnreadableInput(path.string() + ": missing (no such file)");
  if (status.type() == fs::file_type::directory) {
    throw UnreadableInput(path.string() + ": is not a regular file (a folder)");
  }
  if (status.type() != fs::file_type::regular)
    throw UnreadableInput(path.string() + ": is not a regular file");
}

plugin_format::PluginFile ReadPluginInput(const fs::path& path) {
  CheckInputFile(path);
  try {
    return plugin_format::ReadPluginFile(path);
  } catch (const plugin_format::PluginFileError& error) {
    throw UnreadableInput(error.what());
  }
}

}  // namespace quillora::host
