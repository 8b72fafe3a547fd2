// RunChild on POSIX systems: posix_spawn into a process group of its own, both output
// streams read through pipes with poll until the deadline, the whole group killed at the
// deadline and once the child has ended (anything it left running goes with it).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/child_process.h"

extern char** environ;

namespace quillora::host {
namespace {

class Pipe {
 public:
  Pipe() {
    if (pipe2(ends_, O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  [[nodiscard]] int Read() const noexcept { return ends_[0]; }
  [[nodiscard]] int Write() const noexcept { return ends_[1]; }
  void CloseRead() noexcept { Close(ends_[0]); }
  void CloseWrite() noexcept { Close(ends_[1]); }

 private:
  static void Close(int& end) noexcept {
    if (end >= 0) close(end);
    end = -1;
  }
  int ends_[2] = {-1, -1};
};

class SpawnSettings {
 public:
  SpawnSettings(const Pipe& output, const Pipe& errors) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, output.Write(), 1);
    posix_spawn_file_actions_adddup2(&actions_, errors.Write(), 2);
    // A group of its own, so that what it starts can be stopped with it; the signals
    // this process ignores or blocks are the child's defaults again.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  [[nodiscard]] const posix_spawn_file_actions_t* Actions() const noexcept { return &actions_; }
  [[nodiscard]] const posix_spawnattr_t* Attributes() const noexcept { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Appends what one read gives to text, up to limit. Returns false at the end of the
// stream.
bool ReadSome(int pipe, std::string& text, std::size_t limit, bool& cut) {
  char buffer[65536];
  const ssize_t got = read(pipe, buffer, sizeof buffer);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  const std::size_t room = limit - text.size();
  const std::size_t kept = std::min(room, static_cast<std::size_t>(got));
  text.append(buffer, kept);
  if (kept < static_cast<std::size_t>(got)) cut = true;
  return true;
}

}  // namespace

ChildEnd RunChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  std::chrono::milliseconds timeLimit, std::size_t outputLimit) {
  Pipe output;
  Pipe errors;
  std::vector<char*> argv;
  const std::string programText = program.string();
  argv.push_back(const_cast<char*>(programText.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = 0;
  {
    const SpawnSettings settings(output, errors);
    const int failed = posix_spawn(&child, programText.c_str(), settings.Actions(),
                                   settings.Attributes(), argv.data(), environ);
    if (failed != 0) {
      throw std::runtime_error("cannot run \"" + programText + "\": " + std::strerror(failed));
    }
  }
  output.CloseWrite();
  errors.CloseWrite();

  ChildEnd end;
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  bool outputOpen = true;
  bool errorsOpen = true;
  bool timedOut = false;
  while (outputOpen || errorsOpen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd watched[2] = {{outputOpen ? output.Read() : -1, POLLIN, 0},
                         {errorsOpen ? errors.Read() : -1, POLLIN, 0}};
    const int ready = poll(watched, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (watched[0].revents != 0)
      outputOpen = ReadSome(output.Read(), end.output, outputLimit, end.outputCut);
    if (watched[1].revents != 0)
      errorsOpen = ReadSome(errors.Read(), end.errors, outputLimit, end.outputCut);
  }

  // Both streams closed: the child has ended or is about to, unless it closed them
  // itself. Wait for it until the deadline all the same, without reaping it yet: while it
  // is unreaped its group's number cannot be reused, so the kill below reaches only its
  // own group.
  while (!timedOut) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (info.si_pid == child) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      break;
    }
    usleep(2000);
  }
  kill(-child, SIGKILL);  // the group: the child at the limit, and whatever it left behind
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    end.kind = ChildEnd::Kind::kTimedOut;
  } else if (WIFSIGNALED(status)) {
    end.kind = ChildEnd::Kind::kCrashed;
    end.code = static_cast<std::uint32_t>(WTERMSIG(status));
  } else {
    end.kind = ChildEnd::Kind::kExited;
    end.code = static_cast<std::uint32_t>(WEXITSTATUS(status));
  }
  return end;
}

std::string CrashName(std::uint32_t code) {
  switch (code) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGSYS:
      return "SIGSYS";
    case SIGKILL:
      return "SIGKILL";
    case SIGTERM:
      return "SIGTERM";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGXFSZ:
      return "SIGXFSZ";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return "signal " + std::to_string(code);
  }
}

}  // namespace quillora::host
