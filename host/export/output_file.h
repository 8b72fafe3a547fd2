#pragma once
// Writing an export's files: into a temporary file beside the target, renamed over it
// once complete, so that a failed export leaves no half-written file behind.

#include <cstdint>
#include <filesystem>
#include <span>

namespace quillora::host {

// Throws ExportError naming the path when it cannot be written.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace quillora::host
