// `quillora export PLUGIN -o OUT [--format F] [--loops N] [--quality Q] [--quiet]`: writes the
// plug-in's animation, composed on its canvas, as a folder of PNG files, a GIF, a WebP,
// an APNG, a contact sheet or an HTML page. The format comes from OUT's extension unless
// --format names it. An existing OUT is refused unless --force (output/).

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>

#include "host/commands.h"
#include "host/export/exporter.h"
#include "host/export/read_animation.h"
#include "host/export/terminal_progress.h"
#include "host/terminal_text.h"

namespace quillora::host {

namespace {

// The parser writes into these fields through references, and the callback reads them after
// AddExportCommand has returned, so the object lives on the heap. The initial values stand for
// options that were not given.
struct ExportCommandOptions {
  std::string plugin;
  std::string out;
  std::string format;
  std::uint32_t loops = 0;
  // Optional because 0 is a valid lossy quality and must stay distinct from "not given", which
  // means lossless.
  std::optional<int> quality;
  bool force = false;
  bool quiet = false;
};

// Settles the format first, since whether --quality is allowed depends on it. An explicit --format
// wins over the extension: "-o a.gif --format webp" writes WebP data to a.gif.
ExportOptions ResolveOptions(const ExportCommandOptions& given) {
  ExportOptions options;
  options.loops = given.loops;
  options.quality = given.quality;
  options.existing = output::ExistingFor(given.force);
  if (!given.format.empty()) {
    // Dereferenced without a test, so each name in the IsMember list below must also be in the
    // table behind FormatFromName.
    options.format = *FormatFromName(given.format);  // CLI11 checked the name
  } else if (const auto fromPath = FormatFromPath(given.out)) {
    options.format = *fromPath;
  } else {
    // One of CLI11's own parse errors, thrown while the callback runs inside the parse, so it
    // leaves the parser the same way as a malformed option.
    throw CLI::ValidationError("--output",
                               "cannot tell the format from \"" + given.out +
                                   "\"; name it with --format png|gif|webp|apng|sheet|html");
  }
  // Refused rather than ignored: "-o a.gif --quality 80" stops here.
  if (options.quality.has_value() && options.format != ExportFormat::kWebp) {
    throw CLI::ValidationError("--quality", "applies to webp only");
  }
  return options;
}

}  // namespace

// The callback keeps a reference to out, so the stream must outlive the parse that runs it.
void AddExportCommand(CLI::App& app, std::ostream& out) {
  auto given = std::make_shared<ExportCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "export", "Write a plug-in's animation as PNG frames, GIF, WebP, APNG, a sheet or a page");
  command->add_option("plugin", given->plugin, "The plug-in file")->required();
  command->add_option("-o,--output", given->out, "Where to write: a file, or for png a folder")
      ->required();
  command->add_flag("-f,--force", given->force,
                    "Replace whatever stands at the output (a folder is replaced whole)");
  command->add_flag("-q,--quiet", given->quiet, kQuietHelp);
  // IsMember compares exactly, so "--format GIF" is refused although the extension ".GIF" is
  // accepted.
  command
      ->add_option("--format", given->format,
                   "png (a folder of frames), gif, webp, apng, sheet (one PNG grid) or html "
                   "(one page); default: from the output's extension (.gif, .webp, "
                   ".apng or .png, .html; none: png)")
      ->check(CLI::IsMember({"png", "gif", "webp", "apng", "sheet", "html"}));
  command
      ->add_option("--loops", given->loops,
                   "Passes through the frames before the animation stops; 0 (default) loops "
                   "forever")
      ->check(CLI::Range(0, 65'535));
  command
      ->add_option("--quality", given->quality,
                   "WebP only: lossy at this quality (0-100); "
                   "lossless without it")
      ->check(CLI::Range(0, 100));
  command->footer(
      "Examples:\n  quillora export Brindleway_16.dll -o Brindleway_16.gif\n"
      "  quillora export Brindleway_16.so -o sheet.png --format sheet");
  // Capturing given by value shares ownership and keeps the parsed values alive. Options are
  // resolved before the plug-in is read, so a mistake in them is reported without that work.
  command->callback([given, &out] {
    const ExportOptions options = ResolveOptions(*given);
    const Animation animation = ReadAnimation(given->plugin);
    {
      // The inner block ends the progress display before the result line is written, and also when
      // the export throws.
      TerminalProgress progress("export " + std::string(FormatName(options.format)), !given->quiet);
      ExportAnimation(animation, given->out, options,
                      [&progress](std::size_t done, std::size_t total) { progress(done, total); });
    }
    if (given->quiet) return;
    out << "wrote " << animation.frames.size()
        << (animation.frames.size() == 1 ? " frame" : " frames") << " of \""
        << TerminalSafe(animation.name) << "\" to " << TerminalSafe(given->out) << " ("
        << FormatName(options.format) << ")\n";
    out.flush();
  });
}

}  // namespace quillora::host
