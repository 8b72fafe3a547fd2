// `quillora pack ASSETS -o OUT [--template FILE] [--signing-settings FILE] [--quiet] [--force]`:
// a plug-in from an assets folder without a compiler. The packer reads and checks the
// folder (every problem at once) and makes the resource area; the template plug-in of
// OUT's kind (.so or .dll) gets that area and the animation's identity
// (plugin_format/); a .dll is signed when signing settings are given. Nothing is
// written unless all of it worked: the file goes to a temporary name beside OUT and is
// renamed at the end (output/); an existing OUT is refused unless --force.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "host/commands.h"
#include "host/module_signing.h"
#include "host/template_plugins.h"
#include "plugin_format/plugin_file.h"
#include "plugin_format/plugin_identity.h"
#include "plugin_format/plugin_kind.h"
#include "plugin_format/plugin_writer.h"
#include "assets_folder/asset_folder.h"
#include "output/output_files.h"
#include "packer/packer.h"
#include "packer/terminal_progress.h"

namespace quillora::host {

namespace {

struct PackCommandOptions {
  std::string assets;
  std::string output;
  std::string templateFile;
  std::string signingSettings;
  bool quiet = false;
  bool force = false;
};

void RunPack(const PackCommandOptions& options, std::ostream& out) {
  namespace fs = std::filesystem;
  const fs::path output = options.output;
  const plugin_format::PluginKind kind = plugin_format::KindForFileName(output);
  const output::Existing existing = output::ExistingFor(options.force);
  output::CheckTarget(output::TargetPath(output), existing);
  const fs::path templatePath =
      options.templateFile.empty() ? FindTemplate(kind) : fs::path(options.templateFile);
  const plugin_format::PluginFile templateFile = plugin_format::ReadPluginFile(templatePath);
  if (templateFile.format != kind) {
    throw std::runtime_error(templatePath.string() + ": not a " +
                             std::string(plugin_format::Extension(kind)) + " template for " +
                             output.string());
  }
  std::optional<SigningSettings> signing;
  if (kind == plugin_format::PluginKind::kPe)
    signing = ReadSigningSettings(options.signingSettings);

  packer::TerminalProgress progress(!options.quiet);
  assets::ReadOptions readOptions;
  readOptions.framesConverted = [&](std::size_t done, std::size_t total) {
    progress.FramesConverted(done, total);
  };
  // The identity file's problems join the folder's, so that one run reports them all.
  std::vector<std::string> problems;
  std::optional<plugin_format::MakerTexts> maker;
  try {
    maker = plugin_format::ReadIdentityFile(options.assets);
  } catch (const plugin_format::IdentityError& error) {
    problems.emplace_back(error.what());
  }
  std::optional<assets::AssetFolder> read;
  try {
    read = assets::ReadAssetFolder(options.assets, readOptions);
  } catch (const assets::AssetError& error) {
    problems.insert(problems.end(), error.Problems().begin(), error.Problems().end());
  }
  progress.Clear();
  if (!problems.empty()) throw assets::AssetError(problems);
  const assets::AssetFolder& assets = *read;
  const plugin_format::PluginIdentity identity =
      plugin_format::MakePluginIdentity(assets.name, assets.version, *maker);
  if (!options.quiet) {
    for (const std::string& line : assets::DescribeConversions(assets)) out << line << "\n";
    out.flush();
  }
  packer::PackOptions packOptions;
  packOptions.bytesCompressed = [&](std::uint64_t done, std::uint64_t total) {
    progress.BytesCompressed(done, total);
  };
  const packer::PackedResources packed = packer::Pack(assets, packOptions);
  progress.Clear();

  std::vector<std::byte> plugin = plugin_format::WritePlugin(templateFile, packed.area, identity);
  if (signing.has_value()) plugin = SignModule(plugin, *signing, output);
  output::WriteOutputFile(output, plugin, existing);
  if (!options.quiet) {
    out << output.string() << ": " << identity.name << " " << identity.version << ", "
        << assets.frames.size() << " frames, " << plugin.size() << " bytes"
        << (kind != plugin_format::PluginKind::kPe ? ""
            : signing.has_value()                  ? ", signed"
                                                   : ", unsigned")
        << "\n";
  }
}

}  // namespace

void AddPackCommand(CLI::App& app, std::ostream& out) {
  auto options = std::make_shared<PackCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "pack", "Make a plug-in (.so or .dll) from an assets folder, without a compiler");
  command->footer("Example:\n  quillora pack assets/Brindleway_16 -o Brindleway_16.dll");
  command
      ->add_option("assets", options->assets,
                   "The assets folder (name.txt, version.txt, config.json, frames/)")
      ->required();
  command->add_option("-o,--output", options->output, "The plug-in to write, ending in .so or .dll")
      ->required();
  command->add_option(
      "--template", options->templateFile,
      "The template plug-in to start from (default: the one installed with quillora)");
  command->add_option(
      "--signing-settings", options->signingSettings,
      "A file of NAME=value signing settings, as scripts/sign reads them (.dll only)");
  command->add_flag("-q,--quiet", options->quiet,
                    "Print no conversion lines, no progress and no summary");
  command->add_flag("-f,--force", options->force,
                    "Replace whatever stands at the output (a file, a link or a folder)");
  command->callback([options, &out] { RunPack(*options, out); });
}

}  // namespace quillora::host
