// `quillora unpack PLUGIN -o ASSETS [--quiet] [--force]`: the assets folder back from a plug-in
// file of either kind, read from its bytes (it is never loaded or run): name.txt, version.txt,
// config.json (the stored text, byte for byte), frames/<n>.png (the stored bytes) and
// identity.json (the maker's texts of the file's identity). Packing the folder again
// gives the same resources and identity. The folder is written whole under a temporary
// name beside ASSETS and renamed into place at the end (output/): an existing ASSETS is
// refused unless --force, which replaces it whole.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "assets_folder/asset_writer.h"
#include "host/commands.h"
#include "host/plugin_input.h"
#include "host/terminal_text.h"
#include "output/pending_folder.h"
#include "packer/area_contents.h"
#include "plugin_format/plugin_file.h"
#include "plugin_format/plugin_identity.h"

namespace quillora::host {

namespace {

namespace fs = std::filesystem;

struct UnpackOptions {
  std::string plugin;
  std::string output;
  bool force = false;
  bool quiet = false;
};

void RunUnpack(const UnpackOptions& options, std::ostream& out) {
  const output::Existing existing = output::ExistingFor(options.force);
  const fs::path target = output::TargetPath(options.output);
  output::CheckTarget(target, existing);
  // The one reader of plug-in files, as info and verify read them.
  const plugin_format::PluginFile file = ReadPluginInput(options.plugin);
  std::span<const std::byte> area;
  try {
    area = file.Area();
  } catch (
      const plugin_format::PluginFileError& error) {  // not a plug-in: as every command says it
    throw UnreadableInput(options.plugin + ": " + error.what());
  }
  assets::AssetFiles contents;
  try {
    contents = packer::ReadAreaContents(area);
    const std::optional<plugin_format::ModuleIdentity>& identity = file.Identity();
    if (!identity.has_value()) throw std::runtime_error("the file carries no identity");
    contents.identity =
        plugin_format::IdentityFileText(plugin_format::MakerTextsOf(identity->strings));
  } catch (const std::exception& failure) {
    throw std::runtime_error(options.plugin + ": " + failure.what());
  }

  output::PendingFolder folder(target, existing);
  assets::WriteAssetFiles(contents, folder);
  folder.Place();
  if (options.quiet) return;
  out << TerminalSafe(options.output) << ": " << TerminalSafe(contents.name) << " "
      << TerminalSafe(contents.version) << ", " << contents.frames.size()
      << (contents.frames.size() == 1 ? " frame\n" : " frames\n");
}

}  // namespace

void AddUnpackCommand(CLI::App& app, std::ostream& out) {
  auto options = std::make_shared<UnpackOptions>();
  CLI::App* command = app.add_subcommand(
      "unpack", "Write a plug-in's assets folder back out, read from the file without loading it");
  command->footer("Example:\n  quillora unpack Brindleway_16.dll -o Brindleway_16");
  command->add_option("plugin", options->plugin, "The plug-in file (.so or .dll)")->required();
  command->add_option("-o,--output", options->output, "The assets folder to write")->required();
  command->add_flag("-f,--force", options->force,
                    "Replace whatever stands at the output (a folder is replaced whole)");
  command->add_flag("-q,--quiet", options->quiet, kQuietHelp);
  command->callback([options, &out] { RunUnpack(*options, out); });
}

}  // namespace quillora::host
