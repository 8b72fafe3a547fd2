#pragma once
// Running a program that may misbehave: its output captured up to a bound, a time limit,
// and an end that says how it ended (an exit status, a signal or a Windows exception, or
// stopped at the limit). Used to run a plug-in's code away from the process that asked
// (load_helper_main.cpp), so that whatever the code does, the asking process stays whole.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillora::host {

struct ChildEnd {
  enum class Kind {
    kExited,    // code is the exit status
    kCrashed,   // code is the signal (POSIX) or the exception code (Windows)
    kTimedOut,  // stopped at the time limit; code is 0
  };
  Kind kind = Kind::kExited;
  std::uint32_t code = 0;
  std::string output;      // standard output, at most outputLimit bytes
  std::string errors;      // standard error, at most outputLimit bytes
  bool outputCut = false;  // either stream was longer than outputLimit
};

// Runs program (a path, not looked up) with the arguments, its standard input empty,
// and waits for it at most timeLimit. The program and everything it starts are stopped
// at the limit and once it ends. Throws std::runtime_error with the system's reason when
// it cannot be started.
[[nodiscard]] ChildEnd RunChild(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeLimit, std::size_t outputLimit);

// "SIGSEGV", "SIGABRT", ... or "signal 42" (POSIX); "access violation, 0xC0000005", ...
// or "exception 0x........" (Windows).
[[nodiscard]] std::string CrashName(std::uint32_t code);

}  // namespace quillora::host
