// RunChild on Windows: the child started suspended inside a job object (so that what it
// starts belongs to the job too), both output streams read through pipes by a thread
// each, and the whole job ended at the deadline and once the child has ended.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "host/command_line_windows.h"
#include "host/child_process.h"

namespace quillora::host {
namespace {

// Owns one handle, with null as the only empty value: INVALID_HANDLE_VALUE, which CreateFileW
// returns on failure, is turned into null, so Close has a single case to test and may be called
// twice.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  [[nodiscard]] HANDLE Get() const noexcept { return handle_; }
  // For calls that write a new handle through a pointer. A handle already held would be
  // overwritten without being closed, so use it only on an empty object.
  HANDLE* Out() noexcept { return &handle_; }
  void Close() noexcept {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

[[noreturn]] void ThrowLastError(const std::string& what) {
  throw std::runtime_error(what + ": " +
                           std::system_category().message(static_cast<int>(GetLastError())));
}

// A pipe whose write end the child inherits.
void MakePipe(OwnedHandle& readEnd, OwnedHandle& writeEnd) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(readEnd.Out(), writeEnd.Out(), &inherit, 0)) ThrowLastError("cannot make a pipe");
  // CreatePipe made both ends inheritable; the read end is taken back so that only this process
  // holds it.
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
}

// Reads until the pipe ends, and goes on reading after the limit is reached, because a child
// writing to a full pipe would block. With a limit of 100000 and two reads of 65536 bytes, the
// first is kept whole, the second gives 34464 bytes and sets cut.
void Drain(HANDLE pipe, std::string& text, std::size_t limit, bool& cut) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    const std::size_t kept = std::min<std::size_t>(limit - text.size(), got);
    text.append(buffer, kept);
    if (kept < got) cut = true;
  }
}

// One command line, quoted as the C runtime splits it again.
std::wstring CommandLine(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments) {
  std::vector<std::wstring> words{program.wstring()};
  for (const std::string& argument : arguments)
    words.push_back(std::filesystem::path(argument).wstring());
  return QuotedCommandLine(words);
}

}  // namespace

ChildEnd RunChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  std::chrono::milliseconds timeLimit, std::size_t outputLimit) {
  OwnedHandle outputRead, outputWrite, errorsRead, errorsWrite;
  MakePipe(outputRead, outputWrite);
  MakePipe(errorsRead, errorsWrite);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Reading NUL gives end of file at once, so a child that reads its input does not wait for any.
  OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));

  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job.Get() == nullptr) ThrowLastError("cannot make a job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Closing the last handle to the job ends its processes, which also covers leaving this function
  // by an exception. The second flag lets an unhandled exception end the process without an error
  // dialog that would hold it until the deadline.
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = outputWrite.Get();
  startup.hStdError = errorsWrite.Get();
  // Kept in a writable string, since CreateProcessW may modify the command line it is given.
  std::wstring line = CommandLine(program, arguments);
  PROCESS_INFORMATION started{};
  // Suspended, because a process the child started before joining the job would not belong to it.
  // Handle inheritance is on so that the three standard handles reach the child.
  if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
    ThrowLastError("cannot run \"" + program.string() + "\"");
  }
  OwnedHandle process(started.hProcess);
  OwnedHandle thread(started.hThread);
  AssignProcessToJobObject(job.Get(), process.Get());
  // A pipe ends only when every write handle to it is closed. With these copies left open, both
  // readers would wait forever and the joins below would never return.
  outputWrite.Close();
  errorsWrite.Close();
  input.Close();

  ChildEnd end;
  // One flag for each reader, joined into one after both have ended, so that the threads never
  // write the same variable.
  bool outputCut = false;
  bool errorsCut = false;
  // The readers fill the strings inside end directly, so nothing else may touch those until the
  // joins.
  std::thread outputReader(Drain, outputRead.Get(), std::ref(end.output), outputLimit,
                           std::ref(outputCut));
  std::thread errorsReader(Drain, errorsRead.Get(), std::ref(end.errors), outputLimit,
                           std::ref(errorsCut));
  ResumeThread(thread.Get());
  const DWORD waited = WaitForSingleObject(process.Get(), static_cast<DWORD>(timeLimit.count()));
  // The child at the limit, and whatever it left behind; the pipes then close.
  TerminateJobObject(job.Get(), 1);
  // Ends the child directly as well, so that the wait below does not depend on the job alone.
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.Get(), 1);
  // Termination is only requested above and completes later; the exit code is final once this wait
  // returns.
  WaitForSingleObject(process.Get(), INFINITE);
  outputReader.join();
  errorsReader.join();
  end.outputCut = outputCut || errorsCut;

  DWORD status = 0;
  GetExitCodeProcess(process.Get(), &status);
  // The wait's result is tested before the status, because a child stopped here has status 1 and
  // would look like an ordinary exit. Of the rest, 0xC0000005 has both top bits set and is a
  // crash, while 3 has neither and is an exit status.
  if (waited != WAIT_OBJECT_0) {
    end.kind = ChildEnd::Kind::kTimedOut;
  } else if ((status & 0xC0000000u) == 0xC0000000u || status == 0x80000003u) {
    end.kind = ChildEnd::Kind::kCrashed;  // an NTSTATUS error or a breakpoint
    end.code = status;
  } else {
    end.kind = ChildEnd::Kind::kExited;
    end.code = status;
  }
  return end;
}

std::string CrashName(std::uint32_t code) {
  const char* name = nullptr;
  switch (code) {
    case 0xC0000005u:
      name = "access violation";
      break;
    case 0xC000001Du:
      name = "illegal instruction";
      break;
    case 0xC0000096u:
      name = "privileged instruction";
      break;
    case 0xC00000FDu:
      name = "stack overflow";
      break;
    case 0xC0000094u:
      name = "integer division by zero";
      break;
    case 0xC0000409u:
      name = "stack buffer overrun";
      break;
    case 0xC0000374u:
      name = "heap corruption";
      break;
    case 0xC0000006u:
      name = "in-page error";
      break;
    case 0x80000003u:
      name = "breakpoint";
      break;
    default:
      break;
  }
  char hex[16];
  // Eight digits with leading zeros: ten characters and the terminator, within the 16.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  return name != nullptr ? std::string(name) + ", " + hex : "exception " + std::string(hex);
}

}  // namespace quillora::host
