/*
 * Reads a whole file into memory once its type and size have been accepted, with one
 * ReadRegularFile for Windows and one for POSIX. Both settle the size first, allocate exactly that
 * much and then fill it. A file that shrinks in the meantime is therefore an error, while bytes
 * appended later are not read.
 */
#include "plugin_format/regular_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <fstream>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillora::plugin_format {
namespace {

constexpr const char* kNotRegular = "is not a regular file";

// The cap is inclusive. Both readers call this before they allocate, so a huge reported size never
// turns into a huge buffer.
void CheckSize(std::uint64_t size, std::uint64_t maxBytes) {
  if (size > maxBytes) {
    throw RegularFileError(std::to_string(size) + " bytes, more than " + std::to_string(maxBytes));
  }
}

[[noreturn]] void ThrowShort(std::size_t read, std::size_t size) {
  throw RegularFileError("it ended after " + std::to_string(read) + " of its " +
                         std::to_string(size) + " bytes while being read");
}

#if !defined(_WIN32)
// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // A copy would close the same descriptor number twice, the second time perhaps one that has been
  // reused.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};
#endif

}  // namespace

#if defined(_WIN32)
std::vector<std::byte> ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error == std::errc::no_such_file_or_directory) throw RegularFileError(std::strerror(ENOENT));
  if (error) throw RegularFileError(error.message());
  if (!std::filesystem::is_regular_file(status)) throw RegularFileError(kNotRegular);
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw RegularFileError(error.message());
  CheckSize(size, maxBytes);
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw RegularFileError(std::strerror(errno));
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto got = static_cast<std::size_t>(stream.gcount());
  // A short count has two causes: bad() means the read itself failed, otherwise the file ended
  // early.
  if (got != bytes.size()) {
    if (stream.bad()) throw RegularFileError(std::strerror(errno));
    ThrowShort(got, bytes.size());
  }
  return bytes;
}
#else
std::vector<std::byte> ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before fstat could
  // tell what it is. A regular file reads the same with or without it.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) throw RegularFileError(std::strerror(errno));
  struct stat status {};
  // fstat asks about the open descriptor, not the path, so type and size belong to the very file
  // read below even if the path is replaced meanwhile.
  if (fstat(file.get(), &status) != 0) throw RegularFileError(std::strerror(errno));
  if (!S_ISREG(status.st_mode)) throw RegularFileError(kNotRegular);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  CheckSize(size, maxBytes);
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  // read may return less than asked, so done marks where the next piece goes: for 10 bytes, a read
  // of 6 is followed by a request for 4 at offset 6. An empty file skips the loop and gives an
  // empty vector.
  while (done < bytes.size()) {
    const ssize_t got = read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      // A signal arrived before any byte was transferred; done is unchanged, so the same request
      // is repeated.
      if (errno == EINTR) continue;
      throw RegularFileError(std::strerror(errno));
    }
    if (got == 0) ThrowShort(done, bytes.size());
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}
#endif

}  // namespace quillora::plugin_format
