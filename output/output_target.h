#pragma once
// The rules every command's output follows, in one place: the parent folder must exist
// (nothing is made on the way), an existing output is refused unless the command was
// given --force, and a temporary is made under a fresh name beside its target and only
// then moved into place. With --force whatever stands at the target (a file, a folder,
// a link) is replaced by the new output, and never written through.

#include <filesystem>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "output/native_files.h"

namespace quillora::output {

enum class Existing { kRefuse, kReplace };

// --force (-f) on the command line is kReplace.
[[nodiscard]] constexpr Existing ExistingFor(bool force) noexcept {
  return force ? Existing::kReplace : Existing::kRefuse;
}

// The path an output is named by: a trailing separator dropped ("frames/" is "frames").
// Throws OutputError when nothing is left to name ("", ".", "..", "/").
[[nodiscard]] std::filesystem::path TargetPath(const std::filesystem::path& given);

// The folder that holds target ("." for a bare name).
[[nodiscard]] std::filesystem::path ParentOf(const std::filesystem::path& target);

// Refuses, before any work is done, what cannot be written: a parent folder that is
// missing or no folder, and under kRefuse anything that stands at target. Throws
// OutputError naming the path.
void CheckTarget(const std::filesystem::path& target, Existing existing);

// Makes a temporary beside target under a fresh short name (".q<8 hex digits>.<role>")
// with create, which must make it exclusively; a name that is taken is passed over.
// Returns the name made. Throws OutputError with the system's reason.
[[nodiscard]] std::filesystem::path CreateBeside(
    const std::filesystem::path& target, std::string_view role,
    const std::function<native::Result(const std::filesystem::path&)>& create);

// Moves a finished temporary (a file or a folder) into place at target, as existing
// allows: kRefuse fails when anything has come to stand there meanwhile; kReplace puts
// a file over a file in one step and moves anything else (a folder, a link) aside
// first, removing it once the new output is in place. Throws OutputError.
void PlaceOutput(const std::filesystem::path& temporary, const std::filesystem::path& target,
                 Existing existing);

// Creates path exclusively, writes bytes to it and flushes them: a file inside a folder
// that the writer has made itself. Throws OutputError naming shownAs.
void WriteNewFile(const std::filesystem::path& path, std::span<const std::byte> bytes,
                  const std::filesystem::path& shownAs);

// "cannot write "PATH": REASON", the form of every failure of the writer.
[[noreturn]] void ThrowCannotWrite(const std::filesystem::path& path, std::string_view reason);

}  // namespace quillora::output
