// `quillora info PLUGIN [--json] [--identity-only] [--load]`: shows the name, the version,
// the frame table in showing order, the animation-wide settings and the file's identity.
// By default everything is read from the file's bytes and decoded through Velmara, so
// any plug-in file (an ELF .so or a PE .dll) is read on any system and nothing of it
// runs. --load calls the two exports through the system's loader instead, after the
// file's structure has been checked, so that a truncated or damaged file is refused
// with a message before the loader could fault on it.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "host/commands.h"
#include "plugin_format/module_identity.h"
#include "host/plugin.h"
#include "host/plugin_error.h"
#include "plugin_format/plugin_file.h"
#include "host/plugin_info.h"
#include "host/plugin_input.h"

namespace quillora::host {

namespace {

struct InfoOptions {
  std::string plugin;
  bool json = false;
  bool identityOnly = false;
  bool load = false;
};

#if defined(_WIN32)
constexpr plugin_format::PluginKind kNativeFormat = plugin_format::PluginKind::kPe;
#else
constexpr plugin_format::PluginKind kNativeFormat = plugin_format::PluginKind::kElf;
#endif

// Reads the whole structure first: the loader maps whatever the headers state, and a
// file cut short faults inside it instead of failing.
PluginInfo LoadAndRead(const std::string& path) {
  const plugin_format::PluginFile file = ReadPluginInput(path);
  (void)file.Area();
  (void)file.Identity();
  if (file.format != kNativeFormat) {
    throw PluginError("plug-in \"" + path + "\" is a " + std::string(plugin_format::FormatName(file.format)) +
                      " file; this system's loader loads " +
                      std::string(plugin_format::FormatName(kNativeFormat)) + " files (read it without --load)");
  }
  const Plugin plugin(path);
  return ReadPluginInfo(plugin);
}

}  // namespace

void AddInfoCommand(CLI::App& app, std::ostream& out) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info", "Show a plug-in's name, version, frames, timing and animation settings");
  command->footer("Example:\n  quillora info Brindleway_16.dll --json");
  command->add_option("plugin", options->plugin, "The plug-in file (.so or .dll)")->required();
  command->add_flag("--json", options->json, "Write one JSON object (stable keys) instead");
  command->add_flag("--identity-only", options->identityOnly,
                    "Show only the file's identity (ELF note or PE version block)");
  command->add_flag("--load", options->load,
                    "Load the plug-in with the system's loader and call its exports (runs "
                    "its code; the file's structure is checked first)");
  command->callback([options, &out] {
    if (options->identityOnly) {
      const auto identity = ReadPluginInput(options->plugin).Identity();
      out << (options->json ? FormatIdentityOnlyJson(options->plugin, identity)
                            : FormatIdentityOnlyText(options->plugin, identity));
      out.flush();
      return;
    }
    const PluginInfo info = options->load ? LoadAndRead(options->plugin)
                                          : ReadPluginInfo(ReadPluginInput(options->plugin));
    out << (options->json ? FormatPluginInfoJson(info) : FormatPluginInfoText(info));
    out.flush();
  });
}

}  // namespace quillora::host
