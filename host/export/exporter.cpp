#include "host/export/exporter.h"

#include <stdexcept>
#include <string>

#include "host/export/output_file.h"

namespace quillora::host {

void ExportAnimation(const Animation& animation, const std::filesystem::path& out,
                     const ExportOptions& options, const FrameProgress& progress) {
  if (animation.frames.empty()) throw ExportError("the animation has no frames");
  switch (options.format) {
    case ExportFormat::kPng: WriteFrameFolder(animation, out, progress); return;
    case ExportFormat::kGif:
      WriteFileAtomically(out, EncodeGif(animation, options.loops, progress));
      return;
    case ExportFormat::kWebp:
      WriteFileAtomically(
          out, EncodeWebp(animation, options.loops, options.quality.value_or(-1), progress));
      return;
    case ExportFormat::kApng:
      WriteFileAtomically(out, EncodeApng(animation, options.loops, progress));
      return;
    case ExportFormat::kSheet: WriteFileAtomically(out, EncodeSheet(animation, progress)); return;
    case ExportFormat::kHtml:
      WriteFileAtomically(out, EncodeHtml(animation, options.loops, progress));
      return;
  }
}

}  // namespace quillora::host
