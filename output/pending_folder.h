#pragma once
// One output folder, written whole before it takes its name: every file goes into a new
// folder beside the target (pending_file.h's rules for each: created exclusively,
// flushed), and Place() renames the folder into place, replacing under --force whatever
// stood there as a whole. A failure, or destruction unplaced, leaves nothing: no part of
// the new folder, and the old one as it was.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "output/output_target.h"
#include "output/scratch_folder.h"

namespace quillora::output {

class PendingFolder {
 public:
  // Checks target (CheckTarget) and makes the temporary folder. Throws OutputError.
  PendingFolder(const std::filesystem::path& target, Existing existing);

  // Writes a file at a path relative to the folder ("frames/1.png"), whose folders
  // MakeFolder has made. Throws OutputError naming target / relative.
  void WriteFile(const std::filesystem::path& relative, std::span<const std::byte> bytes);
  void WriteFile(const std::filesystem::path& relative, std::string_view text);
  void MakeFolder(const std::filesystem::path& relative);

  // The temporary folder as written so far, for reading it back before it is placed.
  [[nodiscard]] const std::filesystem::path& Path() const noexcept { return scratch_.Path(); }
  [[nodiscard]] const std::filesystem::path& Target() const noexcept { return target_; }

  // Moves the folder into place (PlaceOutput). Throws OutputError.
  void Place();

 private:
  std::filesystem::path Inside(const std::filesystem::path& relative) const;

  std::filesystem::path target_;
  Existing existing_;
  ScratchFolder scratch_;
};

}  // namespace quillora::output
