/*
 * Builds a folder output in a scratch folder and moves it into place as a whole. Relative paths
 * from callers pass through Inside(), which maps them into the scratch folder, while errors name
 * the same path under the target. Place() releases the scratch folder only after the move has
 * succeeded, so a failed move still leaves it to be removed.
 */
#include "output/pending_folder.h"

#include "output/native_files.h"

namespace quillora::output {

namespace fs = std::filesystem;

namespace {

// Called from the initializer list, so that a refused target throws before scratch_, the last
// member, makes its folder.
fs::path CheckedTarget(const fs::path& given, Existing existing) {
  fs::path target = TargetPath(given);
  CheckTarget(target, existing);
  return target;
}

}  // namespace

PendingFolder::PendingFolder(const fs::path& target, Existing existing)
    : target_(CheckedTarget(target, existing)),
      existing_(existing),
      scratch_(target_, "partial", false) {}

fs::path PendingFolder::Inside(const fs::path& relative) const {
  bool plain = !relative.empty() && relative.is_relative() && !relative.has_root_name();
  // "frames/1.png" passes; "../a", "a/../b" and "frames/" are refused, the last because a trailing
  // separator yields an empty part.
  for (const fs::path& part : relative)
    plain = plain && part != ".." && part != "." && !part.empty();
  if (!plain) ThrowCannotWrite(target_ / relative, "not a name inside the folder");
  return scratch_.Path() / relative;
}

void PendingFolder::WriteFile(const fs::path& relative, std::span<const std::byte> bytes) {
  WriteNewFile(Inside(relative), bytes, target_ / relative);
}

void PendingFolder::WriteFile(const fs::path& relative, std::string_view text) {
  WriteFile(relative, std::as_bytes(std::span<const char>(text.data(), text.size())));
}

void PendingFolder::MakeFolder(const fs::path& relative) {
  if (const native::Result failed = native::MakeNewFolder(Inside(relative), false))
    ThrowCannotWrite(target_ / relative, failed->reason);
}

void PendingFolder::Place() {
  PlaceOutput(scratch_.Path(), target_, existing_);
  scratch_.Release();
}

}  // namespace quillora::output
