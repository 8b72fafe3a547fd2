// `quillora unpack PLUGIN -o ASSETS`: the assets folder back from a plug-in file of
// either kind, read from its bytes (it is never loaded or run): name.txt, version.txt,
// config.json (the stored text, byte for byte), frames/<n>.png (the stored bytes) and
// identity.json (the maker's texts of the file's identity). Packing the folder again
// gives the same resources and identity. ASSETS must not exist yet; the folder is
// written under a temporary name beside it and renamed at the end.

#include <CLI/CLI.hpp>
#include <fstream>
#include <memory>
#include <string>

#include "host/commands.h"
#include "host/module_identity.h"
#include "host/terminal_text.h"
#include "plugin_writer/area_contents.h"
#include "plugin_writer/plugin_kind.h"
#include "plugin_writer/plugin_identity.h"

namespace quillora::host {

namespace {

namespace fs = std::filesystem;

struct UnpackOptions {
  std::string plugin;
  std::string output;
};

void WriteFile(const fs::path& path, std::span<const std::byte> bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  stream.close();
  if (!stream) throw std::runtime_error(path.string() + ": cannot be written");
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteFile(path, std::as_bytes(std::span(text.data(), text.size())));
}

void RunUnpack(const UnpackOptions& options, std::ostream& out) {
  const fs::path output = options.output;
  std::error_code error;
  if (fs::exists(output, error))
    throw std::runtime_error(output.string() + " already exists; unpack writes a new folder");
  const std::vector<std::byte> file = plugin_writer::ReadModuleFile(options.plugin);
  plugin_writer::AreaContents contents;
  plugin_writer::MakerTexts maker;
  try {
    contents = plugin_writer::ReadAreaContents(plugin_writer::PluginResourceArea(file));
    const std::optional<ModuleIdentity> identity = ReadModuleIdentity(file);
    if (!identity.has_value()) throw std::runtime_error("the file carries no identity");
    maker = plugin_writer::MakerTextsOf(identity->strings);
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
    fs::create_directories(temporary / "frames");
    WriteText(temporary / "name.txt", contents.name);
    WriteText(temporary / "version.txt", contents.version);
    WriteText(temporary / "config.json", contents.config);
    WriteText(temporary / std::string(plugin_writer::kIdentityFileName),
              plugin_writer::IdentityFileText(maker));
    for (const plugin_writer::AreaFrame& frame : contents.frames)
      WriteFile(temporary / "frames" / frame.key, frame.png);
    fs::rename(temporary, output);
  } catch (...) {
    fs::remove_all(temporary, error);
    throw;
  }
  out << TerminalSafe(output.string()) << ": " << TerminalSafe(contents.name) << " "
      << TerminalSafe(contents.version) << ", "
      << contents.frames.size() << " frames\n";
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
