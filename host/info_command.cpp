// `quillora info PLUGIN [--json] [--identity-only]`: loads the plug-in, calls both
// exports and shows the name, the version, the frame table in showing order, the
// animation-wide settings and the file's identity. --identity-only reads just the
// identity from the file, without loading it: so it works for either kind of file (an
// ELF .so or a PE .dll) on any system.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "host/commands.h"
#include "host/module_identity.h"
#include "host/plugin.h"
#include "host/plugin_info.h"

namespace quillora::host {

namespace {

struct InfoOptions {
  std::string plugin;
  bool json = false;
  bool identityOnly = false;
};

}  // namespace

void AddInfoCommand(CLI::App& app, std::ostream& out) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info", "Show a plug-in's name, version, frames, timing and animation settings");
  command->add_option("plugin", options->plugin, "The plug-in file")->required();
  command->add_flag("--json", options->json, "Write one JSON object (stable keys) instead");
  command->add_flag("--identity-only", options->identityOnly,
                    "Show only the file's identity (ELF note or PE version block), read "
                    "without loading the file");
  command->callback([options, &out] {
    if (options->identityOnly) {
      const auto identity = ReadModuleIdentityFile(options->plugin);
      out << (options->json ? FormatIdentityOnlyJson(options->plugin, identity)
                            : FormatIdentityOnlyText(options->plugin, identity));
      out.flush();
      return;
    }
    const Plugin plugin(options->plugin);
    const PluginInfo info = ReadPluginInfo(plugin);
    out << (options->json ? FormatPluginInfoJson(info) : FormatPluginInfoText(info));
    out.flush();
  });
}

}  // namespace quillora::host
