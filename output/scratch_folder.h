#pragma once
// A folder of the writer's own beside a target, made exclusively under a fresh name, and
// removed with all it holds when destroyed: the temporary form of a folder output
// (pending_folder.h), and the private place where a module is signed before it is
// written (the signing tool's files never pass through a path that someone else chose).

#include <filesystem>
#include <string_view>

namespace quillora::output {

class ScratchFolder {
 public:
  // Makes ".q<8 hex digits>.<role>" beside target; a private folder (owner only, where the
  // system has such rights) when privateFolder. Throws OutputError naming target.
  ScratchFolder(const std::filesystem::path& target, std::string_view role, bool privateFolder);
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  [[nodiscard]] const std::filesystem::path& Path() const noexcept { return path_; }

  // The folder is no longer the scratch folder's to remove (it has been moved into place).
  void Release() noexcept { path_.clear(); }

 private:
  std::filesystem::path path_;
};

}  // namespace quillora::output
