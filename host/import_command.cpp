// `quillora import ANIMATION -o ASSETS [--name NAME] [--animation-version V] [--quiet]
// [--force]`: an animated GIF, WebP or PNG becomes an assets folder that `quillora pack`
// takes. The folder is written whole beside ASSETS under a temporary name (output/), read
// back with the packer's own checks, and renamed into place only then: a failure leaves
// nothing, and what imports also packs. An existing ASSETS is refused unless --force,
// which replaces it whole.

#include <CLI/CLI.hpp>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets_folder/animation_name.h"
#include "assets_folder/asset_writer.h"
#include "base/regular_file.h"
#include "authoring/import/imported_animation.h"
#include "host/commands.h"
#include "assets_folder/asset_folder.h"
#include "output/pending_folder.h"

namespace quillora::host {
namespace {

namespace fs = std::filesystem;

// Far above any animation a plug-in can carry; keeps a stray file from being read whole.
constexpr std::uintmax_t kMaxAnimationFileSize = 256u << 20;

struct ImportOptions {
  std::string animation;
  std::string assets;
  std::string name;
  std::string version = "1.0.0.0";
  bool force = false;
  bool quiet = false;
};

// Read the careful way (base/regular_file.h): a regular file only, named by the
// user, so a link to it is followed; its size is checked before it is read.
std::vector<std::byte> ReadAnimationFile(const fs::path& path) {
  try {
    return quillora::ReadRegularFile(path, kMaxAnimationFileSize, quillora::LinkRule::kFollow);
  } catch (const quillora::FileRefused& refusal) {
    throw CommandExit(kExitUsage, path.string() + ": " + refusal.what());
  }
}

void Import(const ImportOptions& options, std::ostream& out) {
  // The option is checked before the file is read: its fault is no file's.
  if (const auto problem = assets::VersionProblem(options.version))
    throw CommandExit(kExitUsage, "--animation-version: " + *problem);
  const output::Existing existing = output::ExistingFor(options.force);
  const fs::path target = output::TargetPath(options.assets);
  output::CheckTarget(target, existing);

  const std::vector<std::byte> file = ReadAnimationFile(options.animation);
  authoring::ImportedAnimation animation;
  try {
    animation = authoring::ImportAnimation(file);
  } catch (const authoring::ImportError& error) {
    throw std::runtime_error(options.animation + ": " + error.what());
  }
  const std::string name = assets::FoldAnimationName(
      options.name.empty() ? fs::path(options.animation).stem().string() : options.name);

  output::PendingFolder folder(target, existing);
  assets::WriteAssetFiles(authoring::AssetFilesOf(animation, name, options.version), folder);
  try {
    assets::ReadOptions readOptions;
    (void)assets::ReadAssetFolder(folder.Path(), readOptions);
  } catch (const assets::AssetError& error) {
    throw std::runtime_error("the imported folder would not pack: " + std::string(error.what()));
  }
  folder.Place();
  if (options.quiet) return;
  out << "imported " << animation.frames.size()
      << (animation.frames.size() == 1 ? " frame" : " frames") << " of " << animation.width << " x "
      << animation.height << " into " << options.assets << " (name \"" << name << "\", version "
      << options.version << ")\n";
  out.flush();
}

}  // namespace

void AddImportCommand(CLI::App& app, std::ostream& out) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command = app.add_subcommand(
      "import", "Make an assets folder from an animated GIF, WebP or PNG, for `quillora pack`");
  command->footer("Example:\n  quillora import walk.gif -o assets/Walk");
  command->add_option("animation", options->animation, "The animated GIF, WebP or PNG file")
      ->required();
  command->add_option("-o,--output", options->assets, "The assets folder to make")->required();
  command->add_option("--name", options->name,
                      "The animation's name (default: the file's name); made to fit the name rule");
  command
      ->add_option("--animation-version", options->version,
                   "The animation's version text: " + std::string(assets::kVersionForm))
      ->capture_default_str();
  command->add_flag("-f,--force", options->force,
                    "Replace whatever stands at the output (a folder is replaced whole)");
  command->add_flag("-q,--quiet", options->quiet, kQuietHelp);
  command->callback([options, &out] { Import(*options, out); });
}

}  // namespace quillora::host
