#include "output/output_files.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace quillora::output {
namespace {

std::filesystem::path TemporaryPath(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  temporary += ".partial";
  return temporary;
}

}  // namespace

void WriteOutputFiles(std::span<const OutputFile> files) {
  std::vector<std::filesystem::path> written;
  try {
    for (const OutputFile& file : files) {
      if (file.path.has_parent_path()) std::filesystem::create_directories(file.path.parent_path());
      const std::filesystem::path temporary = TemporaryPath(file.path);
      std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
      written.push_back(temporary);
      stream.write(reinterpret_cast<const char*>(file.bytes.data()),
                   static_cast<std::streamsize>(file.bytes.size()));
      stream.close();
      if (!stream) throw std::runtime_error(file.path.string() + ": cannot be written");
    }
  } catch (...) {
    std::error_code ignored;
    for (const auto& temporary : written) std::filesystem::remove(temporary, ignored);
    throw;
  }
  for (const OutputFile& file : files) {
    std::filesystem::rename(TemporaryPath(file.path), file.path);
  }
}

}  // namespace quillora::output
