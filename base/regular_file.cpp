/*
 * Opens the file first and examines it afterwards through the open handle, in one of two
 * ReadRegularFile versions chosen by platform. Both keep the same order: open, type, size against
 * the limit, one allocation, then a loop that fills the buffer. A failure on the way is thrown as
 * FileRefused, while a small owning struct closes the handle. DescribeFileType stands apart: it
 * looks at the path alone and opens nothing.
 */
#include "base/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include "base/windows_error.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillora {
namespace {

// Uses MiB only for exact multiples, so the limit is never rounded: 67108864 gives "64 MiB",
// 1500000 stays "1500000 bytes".
std::string SizeLimitText(std::uintmax_t maxBytes) {
  if (maxBytes >= (1u << 20) && maxBytes % (1u << 20) == 0)
    return std::to_string(maxBytes >> 20) + " MiB";
  return std::to_string(maxBytes) + " bytes";
}

[[noreturn]] void RefuseLarger(std::uintmax_t maxBytes) {
  throw FileRefused("larger than the " + SizeLimitText(maxBytes) + " allowed");
}

[[noreturn]] void RefuseType(const char* type) {
  throw FileRefused(std::string("is not a regular file (") + type + ")");
}

#if defined(_WIN32)

// Closes the handle on return and on each throw after the open. It must not be copied, since both
// copies would close the same handle.
struct Handle {
  HANDLE value;
  ~Handle() { CloseHandle(value); }
};

std::string SystemReason(DWORD code) { return WindowsErrorText(code); }

#else

// The POSIX counterpart of Handle, with the same rule against copies. It is built only after the
// open succeeded, so value is not negative.
struct Descriptor {
  int value;
  ~Descriptor() { ::close(value); }
};

const char* TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

#endif

}  // namespace

const char* DescribeFileType(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  switch (status.type()) {
    case std::filesystem::file_type::not_found:
      return "nothing";
    case std::filesystem::file_type::regular:
      return "a regular file";
    case std::filesystem::file_type::symlink:
      return "a symbolic link";
    case std::filesystem::file_type::directory:
      return "a folder";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
      return "a device";
    case std::filesystem::file_type::fifo:
      return "a FIFO";
    case std::filesystem::file_type::socket:
      return "a socket";
    default:
      // A failed examination leaves a type without a case of its own, so error tells it apart from
      // a file of some other kind.
      return error ? "unknown (it cannot be examined)" : "not a file";
  }
}

#if defined(_WIN32)

std::vector<std::byte> ReadRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                       LinkRule links) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, the
  // equivalent of O_NOFOLLOW; the handle's type and attributes are checked after.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (links == LinkRule::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE opened = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) throw FileRefused("missing");
    // A folder, and a link to one, cannot be opened as a file at all: say what it is.
    std::error_code ignored;
    // Looks at the path again only to word the refusal; the open has already failed, so nothing is
    // read on the strength of this answer.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ignored);
    if (std::filesystem::is_symlink(status) && links == LinkRule::kRefuse)
      RefuseType("a symbolic link");
    // Unlike symlink_status above, status follows links, so a link to a folder under kFollow is
    // reported as a folder.
    if (std::filesystem::is_directory(std::filesystem::status(path, ignored)))
      RefuseType("a folder");
    throw FileRefused("cannot be opened: " + SystemReason(code));
  }
  const Handle file{opened};
  // Pipes and consoles can be opened by name too; they have no fixed size to check or allocate
  // for.
  if (GetFileType(file.value) != FILE_TYPE_DISK) RefuseType("a device");
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.value, &information)) {
    throw FileRefused("cannot be examined: " + SystemReason(GetLastError()));
  }
  // Under kRefuse the open yielded the link itself, and its own attributes carry this bit.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    RefuseType("a symbolic link");
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) RefuseType("a folder");
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
  const std::uint64_t size =
      (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  // Must come before the vector is made, or the file's size rather than the limit would decide how
  // much memory is taken.
  if (size > maxBytes) RefuseLarger(maxBytes);
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a larger file is read in pieces of at most 1 GiB; a plain
    // cast of the remainder could drop its high bits.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!ReadFile(file.value, bytes.data() + done, want, &got, nullptr)) {
      throw FileRefused("cannot be read: " + SystemReason(GetLastError()));
    }
    // A successful read of 0 bytes means the end of the file; without this test the loop would
    // never finish. Bytes added after the size was taken are not read.
    if (got == 0) throw FileRefused("cannot be read: it became shorter while it was read");
    done += got;
  }
  return bytes;
}

#else

std::vector<std::byte> ReadRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                       LinkRule links) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just after.
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == LinkRule::kRefuse ? O_NOFOLLOW : 0);
  const int opened = ::open(path.c_str(), flags);
  if (opened < 0) {
    // Saves errno at once, before a later call can change it.
    const int code = errno;
    if (code == ENOENT) throw FileRefused("missing");
    // With O_NOFOLLOW, a link at the last part of the path fails with ELOOP. Under kFollow the
    // same code means too many links in a row and gets the system's own text below.
    if (code == ELOOP && links == LinkRule::kRefuse) RefuseType("a symbolic link");
    throw FileRefused(std::string("cannot be opened: ") + std::strerror(code));
  }
  const Descriptor file{opened};
  struct stat status {};
  // Asks the descriptor, not the path, so the answer describes the very file that is read below.
  if (::fstat(file.value, &status) != 0) {
    throw FileRefused(std::string("cannot be examined: ") + std::strerror(errno));
  }
  // Comes before the size test because st_size is a reliable byte count for a regular file, not
  // for a device or a FIFO.
  if (!S_ISREG(status.st_mode)) RefuseType(TypeOfMode(status.st_mode));
  if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) RefuseLarger(maxBytes);
  std::vector<std::byte> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.value, bytes.data() + done, bytes.size() - done);
    // A signal can interrupt a read before it delivers anything; done is unchanged, so the same
    // request is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileRefused(std::string("cannot be read: ") + std::strerror(errno));
    if (got == 0) throw FileRefused("cannot be read: it became shorter while it was read");
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

#endif

}  // namespace quillora
