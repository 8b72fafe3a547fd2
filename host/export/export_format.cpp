/*
 * Translates between format names, enum values and output paths. One table serves both directions
 * of the name lookup, so the two cannot disagree; paths go through their own list of extensions,
 * because an extension and a format name do not always match.
 */
#include "host/export/export_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace quillora::host {

namespace {

constexpr std::array<std::pair<ExportFormat, std::string_view>, 6> kNames = {{
    {ExportFormat::kPng, "png"},
    {ExportFormat::kGif, "gif"},
    {ExportFormat::kWebp, "webp"},
    {ExportFormat::kApng, "apng"},
    {ExportFormat::kSheet, "sheet"},
    {ExportFormat::kHtml, "html"},
}};

}  // namespace

std::string_view FormatName(ExportFormat format) noexcept {
  for (const auto& [value, name] : kNames) {
    if (value == format) return name;
  }
  // Reached only by a value that has no row in kNames.
  return "?";
}

std::optional<ExportFormat> FormatFromName(std::string_view name) noexcept {
  for (const auto& [value, known] : kNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

std::optional<ExportFormat> FormatFromPath(const std::filesystem::path& out) {
  if (!out.has_filename()) return ExportFormat::kPng;  // "frames/"
  // A leading dot alone is no extension to std::filesystem, so "out/.gif" counts as a folder,
  // while "shots.v2" yields nullopt.
  std::string extension = out.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension.empty()) return ExportFormat::kPng;
  if (extension == ".gif") return ExportFormat::kGif;
  if (extension == ".webp") return ExportFormat::kWebp;
  if (extension == ".apng" || extension == ".png") return ExportFormat::kApng;
  if (extension == ".html" || extension == ".htm") return ExportFormat::kHtml;
  return std::nullopt;
}

}  // namespace quillora::host
