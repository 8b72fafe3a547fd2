/*
 * Checks the animation and the target, then hands the frames to the encoder of the chosen format.
 * The single-file encoders return complete bytes before anything is written, so an encoder that
 * throws leaves the target untouched; the png format writes its folder itself.
 */
#include "host/export/exporter.h"

#include <stdexcept>
#include <string>

#include "output/output_files.h"

namespace quillora::host {

void ExportAnimation(const Animation& animation, const std::filesystem::path& out,
                     const ExportOptions& options, const FrameProgress& progress) {
  if (animation.frames.empty()) throw ExportError("the animation has no frames");
  // Refused before any frame is composed; checked again as the output takes its name.
  output::CheckTarget(output::TargetPath(out), options.existing);
  const auto write = [&](const std::vector<std::uint8_t>& bytes) {
    output::WriteOutputFile(out, std::as_bytes(std::span(bytes)), options.existing);
  };
  // There is no default case: a new format without a case here would return normally with nothing
  // written.
  switch (options.format) {
    case ExportFormat::kPng:
      WriteFrameFolder(animation, out, options.existing, progress);
      return;
    case ExportFormat::kGif:
      write(EncodeGif(animation, options.loops, progress));
      return;
    case ExportFormat::kWebp:
      // A negative quality selects lossless in EncodeWebp.
      write(EncodeWebp(animation, options.loops, options.quality.value_or(-1), progress));
      return;
    case ExportFormat::kApng:
      write(EncodeApng(animation, options.loops, progress));
      return;
    case ExportFormat::kSheet:
      write(EncodeSheet(animation, progress));
      return;
    case ExportFormat::kHtml:
      write(EncodeHtml(animation, options.loops, progress));
      return;
  }
}

}  // namespace quillora::host
