#pragma once
// Writing finished bytes as output files, for the commands that write files (pack, the
// build's packer, export): each through a PendingFile (pending_file.h), and a set of
// files placed only when all have been written, so that a failure leaves none of them.

#include <cstddef>
#include <filesystem>
#include <span>

#include "output/output_target.h"

namespace quillora::output {

struct OutputFile {
  std::filesystem::path path;
  std::span<const std::byte> bytes;
};

// Throws OutputError naming the file that could not be written, with the system's reason.
void WriteOutputFiles(std::span<const OutputFile> files, Existing existing);
void WriteOutputFile(const std::filesystem::path& path, std::span<const std::byte> bytes,
                     Existing existing);

}  // namespace quillora::output
