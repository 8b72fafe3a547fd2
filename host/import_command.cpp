// `quillora import ANIMATION -o ASSETS [--name NAME] [--version V]`: an animated GIF, WebP
// or PNG becomes an assets folder that `quillora pack` takes. The folder is written beside
// ASSETS under a temporary name, read back with the packer's own checks, and renamed into
// place only then: a failure leaves nothing, and what imports also packs.

#include <CLI/CLI.hpp>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets_folder/animation_name.h"
#include "assets_folder/asset_writer.h"
#include "assets_folder/regular_file.h"
#include "authoring/import/imported_animation.h"
#include "host/commands.h"
#include "assets_folder/asset_folder.h"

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
};

// Read the careful way (assets_folder/regular_file.h): a regular file only, named by the
// user, so a link to it is followed; its size is checked before it is read.
std::vector<std::byte> ReadAnimationFile(const fs::path& path) {
  try {
    return assets::ReadRegularFile(path, kMaxAnimationFileSize, assets::LinkRule::kFollow);
  } catch (const assets::FileRefused& refusal) {
    throw CommandExit(kExitUsage, path.string() + ": " + refusal.what());
  }
}

// ASSETS may be new or an empty folder; an author's existing files are never replaced.
void CheckTarget(const fs::path& assets, const fs::path& partial) {
  std::error_code error;
  if (fs::exists(assets, error) && !(fs::is_directory(assets, error) && fs::is_empty(assets, error))) {
    throw std::runtime_error(assets.string() + ": already exists and is not an empty folder (expected a new folder)");
  }
  if (fs::exists(partial, error)) {
    throw std::runtime_error(partial.string() + ": already exists (left by an earlier run? remove it)");
  }
}

void Import(const ImportOptions& options, std::ostream& out) {
  const fs::path assets = options.assets;
  fs::path partial = assets;
  partial += ".partial";
  CheckTarget(assets, partial);

  const std::vector<std::byte> file = ReadAnimationFile(options.animation);
  authoring::ImportedAnimation animation;
  try {
    animation = authoring::ImportAnimation(file);
  } catch (const authoring::ImportError& error) {
    throw std::runtime_error(options.animation + ": " + error.what());
  }
  const std::string name = assets::FoldAnimationName(
      options.name.empty() ? fs::path(options.animation).stem().string() : options.name);

  try {
    fs::create_directories(partial);
    assets::WriteAssetFiles(authoring::AssetFilesOf(animation, name, options.version), partial);
    assets::ReadOptions readOptions;
    (void)assets::ReadAssetFolder(partial, readOptions);
  } catch (const assets::AssetError& error) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    throw std::runtime_error("the imported folder would not pack: " + std::string(error.what()));
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    throw;
  }
  std::error_code ignored;
  fs::remove(assets, ignored);  // the empty folder, if there was one
  fs::rename(partial, assets);
  out << "imported " << animation.frames.size() << (animation.frames.size() == 1 ? " frame" : " frames") << " of "
      << animation.width << " x " << animation.height << " into " << assets.string() << " (name \"" << name
      << "\", version " << options.version << ")\n";
  out.flush();
}

}  // namespace

void AddImportCommand(CLI::App& app, std::ostream& out) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command = app.add_subcommand(
      "import", "Make an assets folder from an animated GIF, WebP or PNG, for `quillora pack`");
  command->footer("Example:\n  quillora import walk.gif -o assets/Walk");
  command->add_option("animation", options->animation, "The animated GIF, WebP or PNG file")->required();
  command->add_option("-o,--output", options->assets, "The assets folder to make (new, or an empty folder)")
      ->required();
  command->add_option("--name", options->name,
                      "The animation's name (default: the file's name); made to fit the name rule");
  command->add_option("--version", options->version, "The animation's version text, four numbers")
      ->capture_default_str();
  command->callback([options, &out] { Import(*options, out); });
}

}  // namespace quillora::host
