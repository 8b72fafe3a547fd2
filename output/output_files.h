#pragma once
// Writes a set of files so that a failure leaves none of them half-written: every file goes
// to a temporary name first and is renamed into place only when all have been written.

#include <cstddef>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

namespace quillora::output {

struct OutputFile {
  std::filesystem::path path;
  std::span<const std::byte> bytes;
};

// Throws std::runtime_error naming the file that could not be written.
void WriteOutputFiles(std::span<const OutputFile> files);

}  // namespace quillora::output
