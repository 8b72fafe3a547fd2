#include <algorithm>
#include <array>
#include <string_view>

#include "authoring/import/imported_animation.h"

namespace quillora::authoring {
namespace {

bool StartsWith(std::span<const std::byte> file, std::size_t at, std::string_view text) {
  if (file.size() < at + text.size()) return false;
  return std::equal(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::byte b) { return static_cast<unsigned char>(c) == std::to_integer<unsigned char>(b); });
}

}  // namespace

ImportedAnimation ImportAnimation(std::span<const std::byte> file, const ImportLimits& limits) {
  if (StartsWith(file, 0, "GIF87a") || StartsWith(file, 0, "GIF89a")) return ImportGif(file, limits);
  if (StartsWith(file, 0, "RIFF") && StartsWith(file, 8, "WEBP")) return ImportWebp(file, limits);
  if (StartsWith(file, 0, "\x89PNG\r\n\x1a\n")) return ImportApng(file, limits);
  throw ImportError("not an animated GIF, WebP or PNG file (its first bytes are none of their signatures)");
}

}  // namespace quillora::authoring
