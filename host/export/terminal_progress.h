#pragma once
// "export gif: frame 7 of 14" on one line of the error stream, rewritten in place, when
// that stream is a terminal; nothing when it is a file or a pipe, so that scripts and
// logs see only results.

#include <cstddef>
#include <string>

namespace quillora::host {

class TerminalProgress {
 public:
  // Nothing is shown when wanted is false (--quiet).
  explicit TerminalProgress(std::string label, bool wanted = true);
  ~TerminalProgress();  // clears the line
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void operator()(std::size_t done, std::size_t total);

  [[nodiscard]] bool Shown() const noexcept { return onTerminal_; }

 private:
  std::string label_;
  bool onTerminal_ = false;
  int lineLength_ = 0;  // of the line last written, 0 before any
};

// Whether the process's error stream is a terminal.
[[nodiscard]] bool ErrorStreamIsTerminal() noexcept;

}  // namespace quillora::host
