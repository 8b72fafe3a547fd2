#pragma once
// The operating system's calls behind the output writer, one file per system
// (native_files_posix.cpp, native_files_windows.cpp). Nothing here follows a link or
// opens a path that already exists: files and folders are created new, or the call fails.
// A failure comes back as a Failure with the system's own words, never as an exception,
// so that the writer can try another temporary name when one is taken.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quillora::output::native {

struct Failure {
  enum class Kind { kExists, kMissing, kNotFolder, kOther };
  Kind kind = Kind::kOther;
  std::string reason;  // strerror or FormatMessage, e.g. "No space left on device"
};
using Result = std::optional<Failure>;  // nullopt: it worked

// A file opened for writing by CreateNewFile; closed (without flushing) when destroyed.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Creates path exclusively (O_CREAT|O_EXCL|O_NOFOLLOW; CREATE_NEW): fails with kExists
  // when anything stands there, a link or a dangling link included.
  [[nodiscard]] Result Create(const std::filesystem::path& path);
  // Writes all of bytes, however many calls it takes.
  [[nodiscard]] Result Write(std::span<const std::byte> bytes);
  // Flushes the file to the disk (fsync, FlushFileBuffers) and closes it.
  [[nodiscard]] Result FlushAndClose();

 private:
  std::intptr_t handle_ = -1;
};

// Creates a folder exclusively; a private one (owner only) when privateFolder.
[[nodiscard]] Result MakeNewFolder(const std::filesystem::path& path, bool privateFolder);

// Renames from to to, failing with kExists when anything stands at to.
[[nodiscard]] Result RenameNoReplace(const std::filesystem::path& from,
                                     const std::filesystem::path& to);

// Renames the file from over the file to in one step.
[[nodiscard]] Result RenameOverFile(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

// Flushes a folder's entries (a rename into it) to the disk where the system can; a
// system that cannot is no failure.
void SyncFolder(const std::filesystem::path& folder) noexcept;

}  // namespace quillora::output::native
