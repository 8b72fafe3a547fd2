#pragma once
// An imported animation written as an assets folder that the packer reads: name.txt,
// version.txt, config.json (one frame per image, at (0, 0), with its delay; MaxSize the
// canvas) and frames/<n>.png in the stored frame form.

#include <filesystem>
#include <string>
#include <string_view>

#include "authoring/import/imported_animation.h"

namespace quillora::authoring {

// The name turned into one the packer accepts: letters, digits, '_', '-' and '.' kept,
// every other character (spaces, line ends, path separators) made '_', a leading '.'
// made '_', at most 64 characters; "Animation" when nothing is left.
[[nodiscard]] std::string SanitiseAnimationName(std::string_view name);

// Writes the folder's files into folder, which is created. Throws std::runtime_error
// naming the file that cannot be written.
void WriteAssetFiles(const ImportedAnimation& animation, const std::string& name, const std::string& version,
                     const std::filesystem::path& folder);

}  // namespace quillora::authoring
