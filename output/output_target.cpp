#include "output/output_target.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

#include "output/output_error.h"

namespace quillora::output {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 64;

std::string Quoted(const fs::path& path) {
  std::string text = "\"";  // appended, not added: GCC 12 warns of a false overlap in operator+
  text += path.string();
  text += '"';
  return text;
}

// A number for a temporary name that no other call and no other process is likely to
// pick; taking it is still exclusive, so a guess only costs another try.
std::uint64_t FreshNumber() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t mixed =
      seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  mixed ^= mixed >> 31;
  mixed *= 0xBF58476D1CE4E5B9ull;
  return mixed ^ (mixed >> 29);
}

// Eight hex digits: with the exclusive create and its retries, enough to be unique.
std::string Hex8(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

[[noreturn]] void ThrowExists(const fs::path& target) {
  ThrowCannotWrite(target, "it already exists (--force replaces it)");
}

[[noreturn]] void ThrowFailure(const fs::path& target, const native::Failure& failure) {
  switch (failure.kind) {
    case native::Failure::Kind::kMissing:
      ThrowCannotWrite(target, "the folder " + Quoted(ParentOf(target)) + " does not exist (" +
                                   failure.reason + ")");
    case native::Failure::Kind::kNotFolder:
      ThrowCannotWrite(target,
                       Quoted(ParentOf(target)) + " is not a folder (" + failure.reason + ")");
    default:
      ThrowCannotWrite(target, failure.reason);
  }
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

}  // namespace

void ThrowCannotWrite(const fs::path& path, std::string_view reason) {
  throw OutputError("cannot write " + Quoted(path) + ": " + std::string(reason));
}

fs::path TargetPath(const fs::path& given) {
  fs::path target = given;
  while (!target.empty() && target.filename().empty() && target.has_relative_path())
    target = target.parent_path();  // "out/" and "out//" are "out"
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..")
    ThrowCannotWrite(given, "it names no file or folder to write");
  return target;
}

fs::path ParentOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

void CheckTarget(const fs::path& target, Existing existing) {
  const fs::path parent = ParentOf(target);
  std::error_code error;
  const fs::file_status folder = fs::status(parent, error);
  if (!fs::exists(folder)) {
    if (!error || error == std::errc::no_such_file_or_directory)
      ThrowCannotWrite(target, "the folder " + Quoted(parent) + " does not exist");
    ThrowCannotWrite(target,
                     "the folder " + Quoted(parent) + " cannot be used (" + error.message() + ")");
  }
  if (!fs::is_directory(folder)) {
    ThrowCannotWrite(target, Quoted(parent) + " is not a folder (" +
                                 std::make_error_code(std::errc::not_a_directory).message() + ")");
  }
  const fs::file_status standing = fs::symlink_status(target, error);
  if (error && error != std::errc::no_such_file_or_directory)
    ThrowCannotWrite(target, error.message());
  if (existing == Existing::kRefuse && fs::exists(standing)) ThrowExists(target);
}

fs::path CreateBeside(const fs::path& target, std::string_view role,
                      const std::function<native::Result(const fs::path&)>& create) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // A short name of its own, not the target's name plus a suffix: any name the system
    // takes as a target, up to its longest, leaves room for the temporary beside it.
    const fs::path temporary =
        target.parent_path() / (".q" + Hex8(FreshNumber()) + "." + std::string(role));
    const native::Result failed = create(temporary);
    if (!failed) return temporary;
    if (failed->kind != native::Failure::Kind::kExists) ThrowFailure(target, *failed);
  }
  ThrowCannotWrite(target, "every temporary name tried beside it was taken");
}

void WriteNewFile(const fs::path& path, std::span<const std::byte> bytes, const fs::path& shownAs) {
  native::NewFile file;
  native::Result failed = file.Create(path);
  if (!failed) failed = file.Write(bytes);
  if (!failed) failed = file.FlushAndClose();
  if (failed) ThrowCannotWrite(shownAs, failed->reason);
}

void PlaceOutput(const fs::path& temporary, const fs::path& target, Existing existing) {
  std::error_code error;
  const bool standing = fs::exists(fs::symlink_status(target, error));
  if (existing == Existing::kRefuse || !standing) {
    if (const native::Result failed = native::RenameNoReplace(temporary, target)) {
      if (failed->kind == native::Failure::Kind::kExists) ThrowExists(target);
      ThrowCannotWrite(target, failed->reason);
    }
  } else if (IsFile(target) && IsFile(temporary)) {
    if (const native::Result failed = native::RenameOverFile(temporary, target))
      ThrowCannotWrite(target, failed->reason);
  } else {
    // A folder cannot be renamed over, and a link is moved, never followed: whatever
    // stands there goes aside, the new output takes its name, and then the old goes.
    const fs::path aside = CreateBeside(target, "replaced", [&](const fs::path& name) {
      return native::RenameNoReplace(target, name);
    });
    if (const native::Result failed = native::RenameNoReplace(temporary, target)) {
      (void)native::RenameNoReplace(aside, target);
      ThrowCannotWrite(target, failed->reason);
    }
    fs::remove_all(aside, error);
    if (error) {
      ThrowCannotWrite(target, "written, but what it replaced is left at " + Quoted(aside) + " (" +
                                   error.message() + ")");
    }
  }
  native::SyncFolder(ParentOf(target));
}

}  // namespace quillora::output
