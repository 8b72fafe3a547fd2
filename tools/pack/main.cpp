// quillora-pack: the build's packer, turning an animation's asset folder into a plug-in's
// resources or into the plug-in itself.
//
//   quillora-pack ASSETS_DIR OUTPUT_DIR
//       checks everything, then writes the folder OUTPUT_DIR: DllTemplate.Images.lzma,
//       DllTemplate.Images.name and resources.bin (the area); with --stream FILE also the
//       uncompressed record stream, for inspection (inside OUTPUT_DIR when FILE names a
//       file there). Frames in any PNG form are converted to the stored form, with one
//       line per kind of conversion on stdout (--quiet silences them); every problem of
//       the folder is reported at once.
//   quillora-pack ASSETS_DIR -o NAME.so|NAME.dll --template TEMPLATE [MAKER TEXTS]
//       writes the plug-in from the template, as `quillora pack` does (packer/plugin_pack.h):
//       the same bytes for the same folder and template. The maker's texts given are the
//       defaults for those that the folder's identity.json does not state (without them,
//       this packer's own defaults): a cross build's packer is built for the build
//       machine with settings of its own, so the build hands in its settings.
//   quillora-pack --from-area AREA_FILE --name NAME --animation-version A.B.C.D
//                 -o NAME.so|NAME.dll --template TEMPLATE [MAKER TEXTS]
//       writes a plug-in around a ready resource area (the build's test fixtures, damaged
//       areas among them) through the same writer (plugin_format/plugin_writer.h); the
//       maker's texts given are the plug-in's, this packer's defaults for those not given.
//   quillora-pack --area OUTPUT_FILE [RESOURCE_FILE ...]
//       lays a resource area from ready resource files, in the area's order.
//
// MAKER TEXTS: --company-name, --legal-copyright, --file-description, --product-name, each
// one line of text as the argument after it (an empty one stays empty).
//
// Outputs follow quillora's rules (output/): written whole beside their targets and
// renamed into place, the parent folder must exist, and an existing output is refused
// unless --force (the build passes it, to pack again over its last result).

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "assets_folder/asset_folder.h"
#include "output/output_files.h"
#include "output/pending_file.h"
#include "output/pending_folder.h"
#include "output/write_signals.h"
#include "packer/packer.h"
#include "packer/plugin_pack.h"
#include "packer/terminal_progress.h"
#include "plugin_format/format_names.h"
#include "plugin_format/plugin_file.h"
#include "plugin_format/plugin_identity.h"
#include "plugin_format/plugin_kind.h"
#include "plugin_format/plugin_writer.h"
#include "resources/resource_area.h"

namespace {

namespace fs = std::filesystem;
namespace output = quillora::output;

std::vector<std::byte> ReadWholeFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error(path.string() + ": cannot be opened");
  std::vector<char> chars((std::istreambuf_iterator<char>(stream)),
                          std::istreambuf_iterator<char>());
  const auto* first = reinterpret_cast<const std::byte*>(chars.data());
  return {first, first + chars.size()};
}

// The maker's texts given on the command line, over base.
struct MakerOptions {
  std::optional<std::string> companyName;
  std::optional<std::string> legalCopyright;
  std::optional<std::string> fileDescription;
  std::optional<std::string> productName;

  [[nodiscard]] bool Any() const {
    return companyName || legalCopyright || fileDescription || productName;
  }
  [[nodiscard]] quillora::plugin_format::MakerTexts Over(
      quillora::plugin_format::MakerTexts base) const {
    if (companyName) base.companyName = *companyName;
    if (legalCopyright) base.legalCopyright = *legalCopyright;
    if (fileDescription) base.fileDescription = *fileDescription;
    if (productName) base.productName = *productName;
    return base;
  }
};

struct PluginTarget {
  fs::path output;
  fs::path templatePath;
  MakerOptions maker;
};

// The template, read by the one reader, must be of the output's kind, and the output must
// be named for the animation, as `quillora pack` has it.
void CheckNamedFor(const PluginTarget& target, const std::string& name,
                   quillora::plugin_format::PluginKind kind) {
  const std::string fileName = name + std::string(quillora::plugin_format::Extension(kind));
  if (target.output.filename().string() != fileName) {
    throw std::runtime_error(target.output.string() +
                             ": the file must be named for the animation \"" + name +
                             "\": " + fileName);
  }
}

quillora::plugin_format::PluginFile ReadTemplate(const PluginTarget& target,
                                                 const std::string& name,
                                                 quillora::plugin_format::PluginKind kind) {
  CheckNamedFor(target, name, kind);
  return quillora::plugin_format::ReadPluginFile(target.templatePath);
}

void WritePluginFromFolder(const fs::path& assetsDir, const PluginTarget& target,
                           output::Existing existing) {
  const auto kind = quillora::plugin_format::KindForFileName(target.output);
  output::CheckTarget(output::TargetPath(target.output), existing);
  // The compression starts while later frames are still being converted; the file's name
  // is checked against the animation's once the folder is read.
  const auto templateFile = quillora::plugin_format::ReadPluginFile(target.templatePath);
  const auto packed = quillora::packer::ReadAndPackPlugin(
      templateFile, kind, [&](const quillora::assets::ReadOptions& options) {
        auto assets = quillora::assets::ReadAssetFolder(assetsDir, options);
        if (target.maker.Any()) {
          // Read once more, now under the build's defaults; the folder's reading checked it.
          assets.maker = quillora::plugin_format::ReadIdentityFile(
              assetsDir, target.maker.Over(quillora::plugin_format::DefaultMakerTexts()));
        }
        return assets;
      });
  CheckNamedFor(target, packed.assets.name, kind);
  output::WriteOutputFile(target.output, packed.plugin.module, existing);
}

void WritePluginFromArea(const fs::path& areaFile, const std::string& name,
                         const std::string& version, const PluginTarget& target,
                         output::Existing existing) {
  const auto kind = quillora::plugin_format::KindForFileName(target.output);
  output::CheckTarget(output::TargetPath(target.output), existing);
  const auto templateFile = ReadTemplate(target, name, kind);
  const std::vector<std::byte> area = ReadWholeFile(areaFile);
  const auto identity = quillora::plugin_format::MakePluginIdentity(
      name, version, target.maker.Over(quillora::plugin_format::DefaultMakerTexts()));
  output::WriteOutputFile(
      target.output, quillora::plugin_format::WritePlugin(templateFile, area, identity), existing);
}

void PackFolder(const fs::path& assetsDir, const fs::path& outputDir, const std::string& streamFile,
                bool quiet, output::Existing existing) {
  output::CheckTarget(output::TargetPath(outputDir), existing);
  quillora::packer::TerminalProgress progress(!quiet);
  quillora::assets::ReadOptions readOptions;
  readOptions.framesConverted = [&](std::size_t done, std::size_t total) {
    progress.FramesConverted(done, total);
  };
  quillora::packer::PackOptions packOptions;
  packOptions.bytesCompressed = [&](std::uint64_t done, std::uint64_t total) {
    progress.BytesCompressed(done, total);
  };
  // The compression starts while later frames are still being converted.
  const auto readAndPacked = quillora::packer::ReadAndPack(
      [&](const quillora::assets::ReadOptions& options) {
        return quillora::assets::ReadAssetFolder(assetsDir, options);
      },
      readOptions, packOptions);
  progress.Clear();
  const auto& assets = readAndPacked.assets;
  const auto& packed = readAndPacked.resources;
  if (!quiet) {
    for (const std::string& line : assets.notes) std::printf("%s\n", line.c_str());
    for (const std::string& line : quillora::assets::DescribeConversions(assets))
      std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  output::PendingFolder folder(outputDir, existing);
  folder.WriteFile(std::string(quillora::plugin_format::kPayloadResourceName), packed.payload);
  folder.WriteFile(std::string(quillora::plugin_format::kNameResourceName), packed.name);
  folder.WriteFile("resources.bin", packed.area);
  std::optional<output::PendingFile> stream;
  if (!streamFile.empty()) {
    const fs::path streamPath = fs::path(streamFile).lexically_normal();
    if (streamPath.parent_path() == folder.Target().lexically_normal()) {
      folder.WriteFile(streamPath.filename(), packed.stream);
    } else {
      stream.emplace(streamPath, packed.stream, existing);
    }
  }
  folder.Place();
  if (stream.has_value()) stream->Place();
}

void LayArea(const fs::path& target, const std::vector<std::string>& resourceFiles,
             output::Existing existing) {
  output::CheckTarget(output::TargetPath(target), existing);
  std::vector<std::vector<std::byte>> contents;
  for (const std::string& file : resourceFiles) contents.push_back(ReadWholeFile(file));
  const std::vector<std::span<const std::byte>> views(contents.begin(), contents.end());
  const std::vector<std::byte> area = quillora::resources::WriteResourceArea(views);
  output::WriteOutputFile(target, area, existing);
}

}  // namespace

int main(int argc, char** argv) {
  quillora::output::IgnoreFileSizeSignal();
  CLI::App app{"Turns an animation's asset folder into a plug-in's resources or the plug-in."};
  std::string areaOutput;
  std::string streamFile;
  std::vector<std::string> positional;
  std::string fromArea;
  std::string name;
  std::string version;
  PluginTarget plugin;
  std::string pluginOutput;
  std::string templateFile;
  bool quiet = false;
  bool force = false;
  app.add_option("--area", areaOutput,
                 "lay a resource area in this file from the resource files given, in order");
  app.add_option("--stream", streamFile, "also write the uncompressed record stream to this file");
  app.add_option("-o,--output", pluginOutput,
                 "write the plug-in NAME.so or NAME.dll (from ASSETS_DIR, or --from-area)");
  app.add_option("--template", templateFile, "the template plug-in to write it from");
  app.add_option("--from-area", fromArea, "write the plug-in around this ready resource area");
  app.add_option("--name", name, "with --from-area: the animation's name");
  app.add_option("--animation-version", version, "with --from-area: the plug-in's version a.b.c.d");
  app.add_option("--company-name", plugin.maker.companyName, "the maker's CompanyName");
  app.add_option("--legal-copyright", plugin.maker.legalCopyright, "the maker's LegalCopyright");
  app.add_option("--file-description", plugin.maker.fileDescription, "the maker's FileDescription");
  app.add_option("--product-name", plugin.maker.productName, "the maker's ProductName");
  app.add_flag("-q,--quiet", quiet, "print no conversion lines and no progress");
  app.add_flag("-f,--force", force, "replace the outputs if they exist (a folder whole)");
  app.add_option("inputs", positional,
                 "ASSETS_DIR OUTPUT_DIR, ASSETS_DIR with -o, or with --area the resource files");
  CLI11_PARSE(app, argc, argv);

  const auto usage = [](const char* message) {
    std::fprintf(stderr, "quillora-pack: %s (see --help)\n", message);
    return 2;
  };
  try {
    const output::Existing existing = output::ExistingFor(force);
    plugin.output = pluginOutput;
    plugin.templatePath = templateFile;
    if (pluginOutput.empty() != templateFile.empty()) return usage("-o and --template go together");
    if (!areaOutput.empty()) {
      LayArea(areaOutput, positional, existing);
    } else if (!fromArea.empty()) {
      if (pluginOutput.empty() || name.empty() || version.empty() || !positional.empty())
        return usage("--from-area takes --name, --animation-version, -o and --template");
      WritePluginFromArea(fromArea, name, version, plugin, existing);
    } else if (!pluginOutput.empty()) {
      if (positional.size() != 1) return usage("expected ASSETS_DIR with -o");
      WritePluginFromFolder(positional[0], plugin, existing);
    } else if (positional.size() == 2) {
      if (plugin.maker.Any()) return usage("the maker's texts are for writing a plug-in (-o)");
      PackFolder(positional[0], positional[1], streamFile, quiet, existing);
    } else {
      return usage("expected ASSETS_DIR OUTPUT_DIR");
    }
  } catch (const quillora::assets::AssetError& error) {
    for (const std::string& problem : error.Problems())
      std::fprintf(stderr, "quillora-pack: %s\n", problem.c_str());
    std::fprintf(stderr, "quillora-pack: %zu problem%s in %s, nothing written\n",
                 error.Problems().size(), error.Problems().size() == 1 ? "" : "s",
                 positional[0].c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillora-pack: %s\n", error.what());
    return 1;
  }
  return 0;
}
