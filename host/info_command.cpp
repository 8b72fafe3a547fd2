// `quillora info PLUGIN [--json]`: loads the plug-in, calls both exports and shows the
// name, the version, the frame table in showing order and the animation-wide settings.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "host/commands.h"
#include "host/plugin.h"
#include "host/plugin_info.h"

namespace quillora::host {

namespace {

struct InfoOptions {
  std::string plugin;
  bool json = false;
};

}  // namespace

void AddInfoCommand(CLI::App& app, std::ostream& out) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info", "Show a plug-in's name, version, frames, timing and animation settings");
  command->add_option("plugin", options->plugin, "The plug-in file")->required();
  command->add_flag("--json", options->json, "Write one JSON object (stable keys) instead");
  command->callback([options, &out] {
    const Plugin plugin(options->plugin);
    const PluginInfo info = ReadPluginInfo(plugin);
    out << (options->json ? FormatPluginInfoJson(info) : FormatPluginInfoText(info));
    out.flush();
  });
}

}  // namespace quillora::host
