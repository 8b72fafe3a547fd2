#pragma once
// The export formats, their names on the command line, and the format an output path's
// extension asks for.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "output/output_target.h"

namespace quillora::host {

enum class ExportFormat { kPng, kGif, kWebp, kApng, kSheet, kHtml };

// "png", "gif", "webp", "apng", "sheet", "html".
[[nodiscard]] std::string_view FormatName(ExportFormat format) noexcept;

// The format of that name, or nullopt.
[[nodiscard]] std::optional<ExportFormat> FormatFromName(std::string_view name) noexcept;

// The format an output path names by its extension (case-insensitive): ".gif", ".webp",
// ".apng" and ".png" (an APNG is a PNG: viewers without animation show frame 1),
// ".html" and ".htm"; a path without an extension, or ending in a separator, is a
// folder of PNG files. A sheet is only ever asked for by name. nullopt for any other
// extension.
[[nodiscard]] std::optional<ExportFormat> FormatFromPath(const std::filesystem::path& out);

struct ExportOptions {
  ExportFormat format = ExportFormat::kPng;
  std::uint32_t loops = 0;     // passes through the frames; 0 loops forever
  std::optional<int> quality;  // WebP only: lossy at this quality (0..100)
  output::Existing existing = output::Existing::kRefuse;  // kReplace with --force
};

}  // namespace quillora::host
