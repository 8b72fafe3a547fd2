/*
 * Keeps one output's bytes in a temporary from construction until Place(), with a non-empty
 * temporary_ as the sign that this object still has a file to remove.
 */
#include "output/pending_file.h"

#include <system_error>
#include <utility>

namespace quillora::output {

namespace fs = std::filesystem;

PendingFile::PendingFile(const fs::path& target, std::span<const std::byte> bytes,
                         Existing existing)
    : target_(TargetPath(target)), existing_(existing) {
  CheckTarget(target_, existing_);
  native::NewFile file;
  temporary_ =
      CreateBeside(target_, "partial", [&file](const fs::path& name) { return file.Create(name); });
  native::Result failed = file.Write(bytes);
  if (!failed) failed = file.FlushAndClose();
  if (failed) {
    // A constructor that throws gets no destructor call, so the temporary is removed here; an
    // error of that removal is dropped in favour of the write's own.
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    temporary_.clear();
    ThrowCannotWrite(target_, failed->reason);
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      existing_(other.existing_) {}

PendingFile::~PendingFile() {
  if (temporary_.empty()) return;
  std::error_code ignored;
  fs::remove(temporary_, ignored);
}

void PendingFile::Place() {
  PlaceOutput(temporary_, target_, existing_);
  temporary_.clear();
}

}  // namespace quillora::output
