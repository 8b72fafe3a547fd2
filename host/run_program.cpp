/*
 * Starts a program with its output sent to a log file and blocks until it ends. Both branches open
 * the log for the child, start it, drop what the parent no longer needs and turn the outcome into
 * one int. A failed start gives -1.
 */
#include "host/run_program.h"

#if defined(_WIN32)
#include <windows.h>

#include "host/command_line_windows.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace quillora::host {

int RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& logFile) {
#if defined(_WIN32)
  // One command line, quoted as the C runtime splits it again.
  std::vector<std::wstring> words;
  for (const std::string& argument : arguments)
    words.push_back(std::filesystem::path(argument).wstring());
  std::wstring line = QuotedCommandLine(words);
  // TRUE makes the log handle inheritable; together with the inherit argument of CreateProcessW it
  // lets the child write to the log.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE log = CreateFileW(logFile.wstring().c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = log;
  startup.hStdError = log;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  // The child has its own copy of the handle by now. Closing here, before the result is tested,
  // covers the failed start too.
  CloseHandle(log);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(status);
#else
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Must follow the open: descriptor 2 becomes a copy of the new descriptor 1, so both share one
  // file offset and do not overwrite each other's output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  // The pointers refer to the strings in arguments, which outlive the spawn call; the list must
  // end with a null pointer.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  // Returns an error number directly, with 0 for success, and does not report through errno.
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) < 0) return -1;
  // A child ended by a signal has no exit status and is reported as 128.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
#endif
}

}  // namespace quillora::host
