#pragma once
// A plug-in file that a command was given, read: the same words and the same exit
// status from every command when it is missing, is no regular file, or is not a
// plug-in file of a layout this program reads (commands.h: exit status 2).

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "plugin_format/plugin_file.h"

namespace quillora::host {

// An input that cannot be read as what the command takes; main exits with kExitUsage.
class UnreadableInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// plugin_format::ReadPluginFile, its failures thrown as UnreadableInput ("X.so: missing
// (no such file)", "X: is not a regular file (a folder)").
[[nodiscard]] plugin_format::PluginFile ReadPluginInput(const std::filesystem::path& path);

// Only the first check: the file is there and is a regular file.
void CheckInputFile(const std::filesystem::path& path);

}  // namespace quillora::host
