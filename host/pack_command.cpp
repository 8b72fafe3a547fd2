// `quillora pack INPUT... -o OUT [--delay MS | --delays MS,MS,...] [--name NAME]
// [--animation-version V] [--kind dll|so] [--template FILE] [--signing-settings FILE]
// [--quiet] [--force]`: a plug-in without a compiler, from an assets folder or straight
// from pictures. The packer reads the inputs (packer/pictures.h: one assets folder as it
// is, or PNGs, animated GIFs, WebPs and PNGs, folders of frames) and writes the template
// of OUT's kind with the animation in it (packer/plugin_pack.h); this command only
// chooses the names and the template, signs a .dll when asked, and writes the file
// (output/: an existing OUT is refused unless --force). OUT's stem is the animation's
// name, always: a plug-in's InternalName is its file's name. Nothing is written unless
// all of it worked.

#include <CLI/CLI.hpp>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets_folder/animation_name.h"
#include "assets_folder/asset_folder.h"
#include "base/format_count.h"
#include "base/regular_file.h"
#include "host/commands.h"
#include "host/module_signing.h"
#include "host/template_plugins.h"
#include "plugin_format/plugin_file.h"
#include "output/output_files.h"
#include "packer/pictures.h"
#include "packer/plugin_pack.h"
#include "packer/terminal_progress.h"
#include "plugin_format/plugin_kind.h"

#ifdef QUILLORA_IMPORT
#include "authoring/import/imported_animation.h"
#endif

namespace quillora::host {

namespace {

namespace fs = std::filesystem;

struct PackCommandOptions {
  std::vector<std::string> inputs;
  std::string output;
  std::optional<std::uint32_t> delay;
  std::string delays;
  std::string name;
  std::string version;
  std::string kind;
  std::string templateFile;
  std::string signingSettings;
  bool quiet = false;
  bool force = false;
};

[[noreturn]] void Usage(const std::string& message) { throw CommandExit(kExitUsage, message); }

std::vector<std::uint32_t> ParseDelays(const std::string& text) {
  std::vector<std::uint32_t> delays;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string part = text.substr(start, comma - start);
    const bool digits = !part.empty() && part.size() <= 9 &&
                        part.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
      Usage("--delays \"" + text + "\": item " + std::to_string(delays.size() + 1) +
            " is not a number of milliseconds (expected MS,MS,...)");
    }
    delays.push_back(static_cast<std::uint32_t>(std::stoul(part)));
    start = comma + 1;
  }
  return delays;
}

#ifdef QUILLORA_IMPORT
packer::AnimationFrames ImportFrames(std::span<const std::byte> file) {
  authoring::ImportedAnimation animation = authoring::ImportAnimation(file);
  packer::AnimationFrames frames{animation.width, animation.height, {}};
  for (authoring::ImportedFrame& frame : animation.frames)
    frames.frames.emplace_back(std::move(frame.png), frame.delayMs);
  return frames;
}
#endif

// -o names a folder to write NAME.so or NAME.dll in when it ends in a separator, or is a
// folder whose name is not a plug-in file's: a folder named "X.so" is what stands at the
// output, refused or (with --force) replaced like anything else there.
bool NamesFolder(const std::string& output) {
  if (output.ends_with('/') || output.ends_with('\\')) return true;
  std::error_code error;
  if (!fs::is_directory(output, error)) return false;
  std::string extension = fs::path(output).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension != ".so" && extension != ".dll";
}

plugin_format::PluginKind KindOfOutput(const PackCommandOptions& options, bool folder) {
  if (!options.kind.empty()) {
    if (options.kind != "dll" && options.kind != "so")
      Usage("--kind \"" + options.kind + "\": expected dll or so");
    const plugin_format::PluginKind kind =
        options.kind == "dll" ? plugin_format::PluginKind::kPe : plugin_format::PluginKind::kElf;
    if (!folder && plugin_format::KindForFileName(options.output) != kind) {
      Usage(options.output + ": the name does not end in ." + options.kind + ", as --kind says");
    }
    return kind;
  }
  if (folder) {
#if defined(_WIN32)
    return plugin_format::PluginKind::kPe;
#else
    return plugin_format::PluginKind::kElf;
#endif
  }
  try {
    return plugin_format::KindForFileName(options.output);
  } catch (const std::exception& error) {
    Usage(error.what());
  }
}

// The name a pack from pictures gives the animation: --name, or else OUT's stem (or, with
// -o naming a folder, the first input's), folded to the name rule.
std::string PictureName(const PackCommandOptions& options, bool folder) {
  if (!options.name.empty()) return options.name;
  if (!folder) return fs::path(options.output).stem().string();
  const fs::path first = fs::path(options.inputs.front()).lexically_normal();
  return (first.has_filename() ? first : first.parent_path()).stem().string();
}

void RunPack(const PackCommandOptions& options, std::ostream& out) {
  // Every input that is not there is named before anything is read.
  std::string missing;
  for (const std::string& input : options.inputs) {
    std::error_code error;
    if (!fs::exists(input, error))
      missing += (missing.empty() ? "" : "; ") + input + ": missing (no such file or folder)";
  }
  if (!missing.empty()) Usage(missing);

  std::vector<fs::path> inputs(options.inputs.begin(), options.inputs.end());
  const bool assetsFolder = inputs.size() == 1 && packer::IsAssetsFolder(inputs.front());
  if (assetsFolder) {
    for (const auto& [given, option] :
         {std::pair{options.delay.has_value(), "--delay"},
          std::pair{!options.delays.empty(), "--delays"},
          std::pair{!options.name.empty(), "--name"},
          std::pair{!options.version.empty(), "--animation-version"}}) {
      if (given) {
        Usage(std::string(option) + " is for packing pictures; " + options.inputs.front() +
              " is an assets folder, whose name.txt, version.txt and config.json say it");
      }
    }
  }
  if (options.delay && !options.delays.empty()) Usage("--delay and --delays: give one of them");
  // Checked before any picture is read, and named as the option it is.
  if (!options.version.empty()) {
    if (const auto problem = assets::VersionProblem(options.version))
      Usage("--animation-version: " + *problem);
  }

  const bool folder = NamesFolder(options.output);
  const plugin_format::PluginKind kind = KindOfOutput(options, folder);

  packer::PictureOptions pictures;
  std::string folded;
  if (!assetsFolder) {
    const std::string given = PictureName(options, folder);
    folded = assets::FoldAnimationName(given);
    pictures.name = folded;
    if (folded != given && !options.quiet)
      out << "name \"" << folded << "\" (folded from \"" << given << "\")\n";
    if (!options.version.empty()) pictures.version = options.version;
    pictures.delayMs = options.delay;
    if (!options.delays.empty()) pictures.delays = ParseDelays(options.delays);
#ifdef QUILLORA_IMPORT
    pictures.importAnimation = ImportFrames;
#endif
  }
  // A file named for another animation is refused before any work: its stem must be the
  // name (for an assets folder, its name.txt, when that can be read; the reading below
  // reports it otherwise).
  std::string name = pictures.name;
  if (assetsFolder) {
    try {
      const std::vector<std::byte> text =
          quillora::ReadRegularFile(inputs.front() / std::string(assets::kNameFile), 4096);
      name.assign(reinterpret_cast<const char*>(text.data()), text.size());
    } catch (const quillora::FileRefused&) {
    }
  }
  if (!folder && !name.empty() && !assets::NameProblem(name) &&
      fs::path(options.output).stem().string() != name) {
    Usage(options.output + ": the file must be named for the animation \"" + name + "\"" +
          (assetsFolder ? " of " + options.inputs.front() : std::string()) + ": -o " +
          (fs::path(options.output).parent_path() /
           (name + std::string(plugin_format::Extension(kind))))
              .string());
  }

  const fs::path templatePath =
      options.templateFile.empty() ? FindTemplate(kind) : fs::path(options.templateFile);
  const plugin_format::PluginFile templateFile = plugin_format::ReadPluginFile(templatePath);
  std::optional<SigningSettings> signing;
  if (kind == plugin_format::PluginKind::kPe) {
    signing = ReadSigningSettings(options.signingSettings);
  } else if (!options.signingSettings.empty()) {
    Usage("--signing-settings: only a .dll is signed, and " + options.output + " is a .so");
  }

  // A file given by name is checked now; one written into a folder is checked once its
  // name is known.
  const output::Existing existing = output::ExistingFor(options.force);
  if (!folder) output::CheckTarget(output::TargetPath(options.output), existing);

  // The compression starts while later frames are still being converted.
  packer::TerminalProgress progress(!options.quiet);
  assets::ReadOptions readOptions;
  readOptions.framesConverted = [&](std::size_t done, std::size_t total) {
    progress.FramesConverted(done, total);
  };
  packer::PackOptions packOptions;
  packOptions.bytesCompressed = [&](std::uint64_t done, std::uint64_t total) {
    progress.BytesCompressed(done, total);
  };
  packer::ReadAndPackedPlugin readAndPacked = packer::ReadAndPackPlugin(
      templateFile, kind,
      [&](const assets::ReadOptions& given) {
        return packer::ReadPackInputs(inputs, pictures, given);
      },
      readOptions, packOptions);
  progress.Clear();
  const assets::AssetFolder& assets = readAndPacked.assets;
  packer::PackedPlugin& packed = readAndPacked.plugin;

  const std::string fileName = assets.name + std::string(plugin_format::Extension(kind));
  const fs::path output = folder ? fs::path(options.output) / fileName : fs::path(options.output);
  if (output.filename().string() != fileName) {
    Usage(options.output + ": the file must be named for the animation \"" + assets.name +
          "\" of " + options.inputs.front() + ": -o " + (output.parent_path() / fileName).string());
  }
  output::CheckTarget(output::TargetPath(output), existing);
  if (!options.quiet) {
    for (const std::string& line : assets.notes) out << line << "\n";
    for (const std::string& line : assets::DescribeConversions(assets)) out << line << "\n";
    out.flush();
  }

  if (signing.has_value()) packed.module = SignModule(packed.module, *signing, output);
  output::WriteOutputFile(output, packed.module, existing);
  if (!options.quiet) {
    const std::size_t frames = assets.frames.size();
    out << output.string() << ": " << packed.identity.name << " " << packed.identity.version << ", "
        << frames << (frames == 1 ? " frame, " : " frames, ")
        << FormatByteCount(packed.module.size())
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
      "pack", "Make a plug-in (.so or .dll) from pictures or an assets folder, without a compiler");
  command->footer(
      "Pictures: PNGs of any form, animated GIFs, WebPs and PNGs"
#ifndef QUILLORA_IMPORT
      " (not in this build: still PNGs only)"
#endif
      ", and folders of them (in natural\n"
      "order, hidden files skipped), taken in the order given. The name is OUT's stem, the\n"
      "version 1.0.0.0, each still picture's delay 100 ms. OUT's stem and the animation's name\n"
      "are always the same.\n"
      "Examples:\n"
      "  quillora pack frames/ -o Walk.dll --delay 80\n"
      "  quillora pack a.png b.png c.png -o Walk.so --delays 100,50,200\n"
      "  quillora pack assets/Brindleway_16 -o Brindleway_16.dll");
  command
      ->add_option("inputs", options->inputs, "Pictures, folders of frames, or one assets folder")
      ->required();
  command
      ->add_option("-o,--output", options->output,
                   "The plug-in to write, NAME.so or NAME.dll, or a folder to write it in")
      ->required();
  command->add_option("--delay", options->delay,
                      "Every frame's delay in milliseconds (default 100 for a still picture)");
  command->add_option("--delays", options->delays,
                      "Each frame's delay in milliseconds, in order: MS,MS,...");
  command->add_option(
      "--name", options->name,
      "The animation's name (default: OUT's stem); folded to letters, digits, '_', '-', '.'");
  command->add_option(
      "--animation-version", options->version,
      "The animation's version: " + std::string(assets::kVersionForm) + " (default 1.0.0.0)");
  command->add_option("--kind", options->kind,
                      "dll or so, when -o names a folder (default: this system's)");
  command->add_option(
      "--template", options->templateFile,
      "The template plug-in to start from (default: the one installed with quillora)");
  command->add_option(
      "--signing-settings", options->signingSettings,
      "A file of NAME=value signing settings, as scripts/sign reads them (.dll only)");
  command->add_flag("-q,--quiet", options->quiet, kQuietHelp);
  command->add_flag("-f,--force", options->force,
                    "Replace whatever stands at the output (a file, a link or a folder)");
  command->callback([options, &out] { RunPack(*options, out); });
}

}  // namespace quillora::host
