#pragma once
// One output file, written whole before it takes its name: created exclusively under a
// fresh temporary name beside its target (never through a path or link that is already
// there), written, flushed to the disk, and renamed into place by Place(). Until then
// the target is untouched; destroyed unplaced, it removes its temporary.

#include <cstddef>
#include <filesystem>
#include <span>

#include "output/output_target.h"

namespace quillora::output {

class PendingFile {
 public:
  // Checks target (CheckTarget) and writes bytes to the temporary. Throws OutputError
  // naming target, with the system's reason.
  PendingFile(const std::filesystem::path& target, std::span<const std::byte> bytes,
              Existing existing);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();

  // Moves the file into place (PlaceOutput). Throws OutputError.
  void Place();

  [[nodiscard]] const std::filesystem::path& Target() const noexcept { return target_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty once placed or moved from
  Existing existing_;
};

}  // namespace quillora::output
