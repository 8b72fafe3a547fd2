// The output writer's system calls on Windows.

#include <windows.h>

#include <algorithm>
#include <string>

#include "base/windows_error.h"
#include "output/native_files.h"
#include "output/write_signals.h"

namespace quillora::output::native {
namespace {

Failure FailureOf(DWORD code) {
  Failure failure;
  failure.reason = WindowsErrorText(code);
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      failure.kind = Failure::Kind::kExists;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      failure.kind = Failure::Kind::kMissing;
      break;
    case ERROR_DIRECTORY:
      failure.kind = Failure::Kind::kNotFolder;
      break;
    default:
      failure.kind = Failure::Kind::kOther;
      break;
  }
  return failure;
}

HANDLE HandleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(HandleOf(handle_));
}

Result NewFile::Create(const std::filesystem::path& path) {
  // CREATE_NEW fails on any name that is taken, a link included; a link is never opened.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FailureOf(GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return std::nullopt;
}

Result NewFile::Write(std::span<const std::byte> bytes) {
  constexpr std::size_t kMostPerCall = 1u << 30;
  while (!bytes.empty()) {
    const auto asked = static_cast<DWORD>(std::min(bytes.size(), kMostPerCall));
    DWORD written = 0;
    if (!WriteFile(HandleOf(handle_), bytes.data(), asked, &written, nullptr))
      return FailureOf(GetLastError());
    bytes = bytes.subspan(written);
  }
  return std::nullopt;
}

Result NewFile::FlushAndClose() {
  HANDLE file = HandleOf(handle_);
  handle_ = -1;
  if (!FlushFileBuffers(file)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    return FailureOf(code);
  }
  if (!CloseHandle(file)) return FailureOf(GetLastError());
  return std::nullopt;
}

Result MakeNewFolder(const std::filesystem::path& path, bool /*privateFolder*/) {
  // A new folder inherits its parent's access rules, as a new file does.
  if (!CreateDirectoryW(path.c_str(), nullptr)) return FailureOf(GetLastError());
  return std::nullopt;
}

Result RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
    return FailureOf(GetLastError());
  return std::nullopt;
}

Result RenameOverFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return FailureOf(GetLastError());
  return std::nullopt;
}

void SyncFolder(const std::filesystem::path& /*folder*/) noexcept {
  // MOVEFILE_WRITE_THROUGH has already waited for the rename to reach the disk.
}

}  // namespace quillora::output::native

namespace quillora::output {

void IgnoreFileSizeSignal() {}  // Windows has no such signal: a write past a quota fails

}  // namespace quillora::output
