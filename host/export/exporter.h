#pragma once
// Writes an animation in one export format: the one entry point behind `quillora export`.

#include <filesystem>

#include "host/export/animation.h"
#include "host/export/encoders.h"
#include "host/export/export_format.h"

namespace quillora::host {

// Writes out (a file, or for png a folder) through the output writer (output/), as
// options.existing allows. Throws ExportError on what cannot be stored in the format and
// output::OutputError on what cannot be written; nothing is left half-written.
// options.quality is read by webp only.
void ExportAnimation(const Animation& animation, const std::filesystem::path& out,
                     const ExportOptions& options, const FrameProgress& progress);

}  // namespace quillora::host
