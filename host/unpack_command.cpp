// `quillora unpack PLUGIN -o ASSETS`: the assets folder back from a plug-in file of
// either kind, read from its bytes (it is never loaded or run): name.txt, version.txt,
// config.json (the stored text, byte for byte), frames/<n>.png (the stored bytes) and
// identity.json (the maker's texts of the file's identity). Packing the folder again
// gives the same resources and identity. ASSETS must not exist yet; the folder is
// written under a temporary name beside it and renamed at the end.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "host/commands.h"
#include "host/plugin_input.h"
#include "plugin_format/module_identity.h"
#include "packer/area_contents.h"
#include "plugin_format/plugin_kind.h"
#include "plugin_format/plugin_identity.h"

namespace quillora::host {

namespace {

namespace fs = std::filesystem;

struct UnpackOptions {
  std::string plugin;
  std::string output;
};

void RunUnpack(const UnpackOptions& options, std::ostream& out) {
  const fs::path output = options.output;
  std::error_code error;
  if (fs::exists(output, error))
    throw std::runtime_error(output.string() + " already exists; unpack writes a new folder");
  const std::vector<std::byte> file = ReadModuleInput(options.plugin);
  std::span<const std::byte> area;
  try {
    area = plugin_format::PluginResourceArea(file);
  } catch (const plugin_format::PluginFileError& error) {  // not a plug-in: as every command says it
    throw UnreadableInput(options.plugin + ": " + error.what());
  }
  assets::AssetFiles contents;
  try {
    contents = packer::ReadAreaContents(area);
    const std::optional<plugin_format::ModuleIdentity> identity =
        plugin_format::ReadModuleIdentity(file);
    if (!identity.has_value()) throw std::runtime_error("the file carries no identity");
    contents.identity =
        plugin_format::IdentityFileText(plugin_format::MakerTextsOf(identity->strings));
  } catch (const std::exception& failure) {
    throw std::runtime_error(options.plugin + ": " + failure.what());
  }

  fs::path temporary = output;
  temporary += ".partial";
  if (fs::exists(temporary, error)) {
    throw std::runtime_error(temporary.string() +
                             " already exists (left by an earlier run?); remove it first");
  }
  try {
    fs::create_directories(temporary);
    assets::WriteAssetFiles(contents, temporary);
    fs::rename(temporary, output);
  } catch (...) {
    fs::remove_all(temporary, error);
    throw;
  }
  out << output.string() << ": " << contents.name << " " << contents.version << ", "
      << contents.frames.size() << (contents.frames.size() == 1 ? " frame\n" : " frames\n");
}

}  // namespace

void AddUnpackCommand(CLI::App& app, std::ostream& out) {
  auto options = std::make_shared<UnpackOptions>();
  CLI::App* command = app.add_subcommand(
      "unpack", "Write a plug-in's assets folder back out, read from the file without loading it");
  command->footer("Example:\n  quillora unpack Brindleway_16.dll -o Brindleway_16");
  command->add_option("plugin", options->plugin, "The plug-in file (.so or .dll)")->required();
  command->add_option("-o,--output", options->output, "The assets folder to write (must not exist)")
      ->required();
  command->callback([options, &out] { RunUnpack(*options, out); });
}

}  // namespace quillora::host
