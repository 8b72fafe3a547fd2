// The output writer's system calls on Linux (and any POSIX system).

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE (glibc)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "output/native_files.h"
#include "output/write_signals.h"

namespace quillora::output::native {
namespace {

// Callers pass errno in at once, before another call can change it. The kind steers the caller:
// CreateBeside tries another name on kExists and gives up on any other.
Failure FailureOf(int code) {
  Failure failure;
  failure.reason = std::strerror(code);
  switch (code) {
    case EEXIST:
      failure.kind = Failure::Kind::kExists;
      break;
    case ENOENT:
      failure.kind = Failure::Kind::kMissing;
      break;
    case ENOTDIR:
      failure.kind = Failure::Kind::kNotFolder;
      break;
    default:
      failure.kind = Failure::Kind::kOther;
      break;
  }
  return failure;
}

}  // namespace

// A handle of -1 means nothing is open, either before Create succeeds or after FlushAndClose.
NewFile::~NewFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result NewFile::Create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return FailureOf(errno);
  handle_ = fd;
  return std::nullopt;
}

Result NewFile::Write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      // A signal arrived before any byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return FailureOf(errno);
    }
    // A write may take only part: if 4 of 10 bytes went out, the next round starts at the fifth
    // with 6 left.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

Result NewFile::FlushAndClose() {
  const int fd = static_cast<int>(handle_);
  // Cleared first so that the destructor cannot close the descriptor again, when its number may
  // already belong to another file.
  handle_ = -1;
  if (::fsync(fd) != 0) {
    // Saved because close may overwrite errno.
    const int code = errno;
    ::close(fd);
    return FailureOf(code);
  }
  if (::close(fd) != 0) return FailureOf(errno);
  return std::nullopt;
}

Result MakeNewFolder(const std::filesystem::path& path, bool privateFolder) {
  if (::mkdir(path.c_str(), privateFolder ? 0700 : 0777) != 0) return FailureOf(errno);
  return std::nullopt;
}

Result RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return std::nullopt;
  const int code = errno;
  // Only these two codes, which a kernel or file system without the flag gives, lead to the
  // fallback below; EEXIST and the rest are final.
  if (code != EINVAL && code != ENOSYS) return FailureOf(code);
#endif
  // A file system (or a C library: the web build's) without RENAME_NOREPLACE: a file is
  // linked, which fails when the name is taken, and its temporary name dropped; a folder
  // is checked just before.
  struct stat entry {};
  // lstat looks at a link itself, so a link to a folder takes the link branch and not the folder
  // one.
  if (::lstat(from.c_str(), &entry) != 0) return FailureOf(errno);
  if (!S_ISDIR(entry.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return FailureOf(errno);
    ::unlink(from.c_str());
    return std::nullopt;
  }
  // Plain rename would silently replace an empty folder at the target.
  if (::lstat(to.c_str(), &entry) == 0) return FailureOf(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return FailureOf(errno);
  return std::nullopt;
}

Result RenameOverFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return FailureOf(errno);
  return std::nullopt;
}

void SyncFolder(const std::filesystem::path& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace quillora::output::native

namespace quillora::output {

// By default this signal ends the process when a write passes the file size limit; ignored, the
// write fails with EFBIG and Write returns it as a Failure.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace quillora::output
