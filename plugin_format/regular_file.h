#pragma once
// A file given by name read whole, as an untrusted input: only a regular file is read (a
// folder, a FIFO, a device is refused before any read, so nothing blocks on it), and
// nothing larger than the caller's cap. A link given by name is followed: a plug-in named
// on the command line may be a link to one, as any program's input may.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace quillora::plugin_format {

// what() is the reason alone ("is not a regular file", "No such file or directory",
// "300000000 bytes, more than 268435456"); the caller names the file.
class RegularFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of the regular file at path, at most maxBytes. Throws RegularFileError.
[[nodiscard]] std::vector<std::byte> ReadRegularFile(const std::filesystem::path& path,
                                                     std::uint64_t maxBytes);

}  // namespace quillora::plugin_format
