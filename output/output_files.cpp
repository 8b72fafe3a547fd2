/*
 * Builds a PendingFile for each output, then calls Place on them in the order given; an exception
 * during the building leaves the placing loop unreached.
 */
#include "output/output_files.h"

#include <vector>

#include "output/pending_file.h"

namespace quillora::output {

void WriteOutputFiles(std::span<const OutputFile> files, Existing existing) {
  std::vector<PendingFile> pending;
  pending.reserve(files.size());
  for (const OutputFile& file : files) pending.emplace_back(file.path, file.bytes, existing);
  for (PendingFile& file : pending) file.Place();
}

void WriteOutputFile(const std::filesystem::path& path, std::span<const std::byte> bytes,
                     Existing existing) {
  PendingFile(path, bytes, existing).Place();
}

}  // namespace quillora::output
