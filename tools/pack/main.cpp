// quillora-pack: turns an animation's asset folder into a plug-in's resources.
//
//   quillora-pack ASSETS_DIR OUTPUT_DIR
//       checks everything, then writes the folder OUTPUT_DIR: DllTemplate.Images.lzma,
//       DllTemplate.Images.name and resources.bin (the area); with --stream FILE also the
//       uncompressed record stream, for inspection (inside OUTPUT_DIR when FILE names a
//       file there). Frames in any PNG form are converted to the stored form, with one
//       line per kind of conversion on stdout (--quiet silences them); every problem of
//       the folder is reported at once.
//   quillora-pack --area OUTPUT_FILE [RESOURCE_FILE ...]
//       lays a resource area from ready resource files, in the area's order.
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

#include "resources/resource_area.h"
#include "plugin_format/format_names.h"
#include "assets_folder/asset_folder.h"
#include "output/output_files.h"
#include "output/pending_file.h"
#include "output/pending_folder.h"
#include "output/write_signals.h"
#include "packer/packer.h"
#include "packer/terminal_progress.h"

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

void PackFolder(const fs::path& assetsDir, const fs::path& outputDir, const std::string& streamFile,
                bool quiet, output::Existing existing) {
  output::CheckTarget(output::TargetPath(outputDir), existing);
  quillora::packer::TerminalProgress progress(!quiet);
  quillora::assets::ReadOptions readOptions;
  readOptions.framesConverted = [&](std::size_t done, std::size_t total) {
    progress.FramesConverted(done, total);
  };
  const auto assets = quillora::assets::ReadAssetFolder(assetsDir, readOptions);
  progress.Clear();
  if (!quiet) {
    for (const std::string& line : assets.notes) std::printf("%s\n", line.c_str());
    for (const std::string& line : quillora::assets::DescribeConversions(assets))
      std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  quillora::packer::PackOptions packOptions;
  packOptions.bytesCompressed = [&](std::uint64_t done, std::uint64_t total) {
    progress.BytesCompressed(done, total);
  };
  const auto packed = quillora::packer::Pack(assets, packOptions);
  progress.Clear();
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
  CLI::App app{"Turns an animation's asset folder into a plug-in's resources."};
  std::string areaOutput;
  std::string streamFile;
  std::vector<std::string> positional;
  bool quiet = false;
  bool force = false;
  app.add_option("--area", areaOutput,
                 "lay a resource area in this file from the resource files given, in order");
  app.add_option("--stream", streamFile, "also write the uncompressed record stream to this file");
  app.add_flag("-q,--quiet", quiet, "print no conversion lines and no progress");
  app.add_flag("-f,--force", force, "replace the outputs if they exist (a folder whole)");
  app.add_option("inputs", positional, "ASSETS_DIR OUTPUT_DIR, or with --area the resource files");
  CLI11_PARSE(app, argc, argv);

  try {
    if (!areaOutput.empty()) {
      LayArea(areaOutput, positional, output::ExistingFor(force));
    } else if (positional.size() == 2) {
      PackFolder(positional[0], positional[1], streamFile, quiet, output::ExistingFor(force));
    } else {
      std::fputs("quillora-pack: expected ASSETS_DIR OUTPUT_DIR (see --help)\n", stderr);
      return 2;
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
