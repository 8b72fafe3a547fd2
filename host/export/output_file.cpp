/*
 * Writes the bytes under a second name and renames that file only when it is complete, removing it
 * if either step fails.
 */
#include "host/export/output_file.h"

#include <fstream>
#include <system_error>

#include "host/export/encoders.h"

namespace quillora::host {

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::path partial = path;
  // Same folder as the target, so the rename stays within one file system.
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test after it catches late write errors as well as a
    // failed open.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      throw ExportError("cannot write \"" + path.string() + "\"");
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw ExportError("cannot write \"" + path.string() + "\": " + error.message());
  }
}

}  // namespace quillora::host
