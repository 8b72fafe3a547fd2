#pragma once
// Reads a file that someone else made, the careful way: only a regular file, opened
// without following a symbolic link at its name, its type checked on the open handle
// (so that nothing can be swapped in between), its size capped before a byte is read.
// A refusal says what the file is, never what it holds or how large it is.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace quillora {

// Why a file was not read ("missing", "is not a regular file (a symbolic link)"), without
// the path: the caller names the file as its reader knows it.
class FileRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class LinkRule {
  kRefuse,  // a file inside a folder being read: a link there is refused
  kFollow,  // a file the user named on the command line (a plug-in may be a link to one)
};

// The file's bytes. Throws FileRefused for a missing file, anything but a regular file
// (a link under kRefuse, a folder, a device, a FIFO, a socket), a file larger than
// maxBytes, and a read that fails (with the system's reason).
[[nodiscard]] std::vector<std::byte> ReadRegularFile(const std::filesystem::path& path,
                                                     std::uintmax_t maxBytes,
                                                     LinkRule links = LinkRule::kRefuse);

// What is at path, for a message: "a symbolic link", "a folder", "a device", "a FIFO",
// "a socket", "a regular file", or "nothing" when nothing is there. Never follows a link.
[[nodiscard]] const char* DescribeFileType(const std::filesystem::path& path);

}  // namespace quillora
