/*
 * Keeps a single progress line on the error stream by starting each write with a carriage return,
 * and blanks it on destruction. Whether to show anything is settled once, in the constructor.
 */
#include "host/export/terminal_progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define QUILLORA_ISATTY _isatty
#define QUILLORA_FILENO _fileno
#else
#include <unistd.h>
#define QUILLORA_ISATTY isatty
#define QUILLORA_FILENO fileno
#endif

namespace quillora::host {

bool ErrorStreamIsTerminal() noexcept { return QUILLORA_ISATTY(QUILLORA_FILENO(stderr)) != 0; }

TerminalProgress::TerminalProgress(std::string label, bool wanted)
    : label_(std::move(label)), onTerminal_(wanted && ErrorStreamIsTerminal()) {}

TerminalProgress::~TerminalProgress() {
  // Spaces rather than an erase sequence: every console understands them.
  if (lineLength_ > 0) {
    std::fprintf(stderr, "\r%*s\r", lineLength_, "");
    std::fflush(stderr);
  }
}

void TerminalProgress::operator()(std::size_t done, std::size_t total) {
  if (!onTerminal_) return;
  // fprintf returns the number of characters written, or a negative number on failure, which the
  // destructor's test treats as no line to clear.
  lineLength_ = std::fprintf(stderr, "\r%s: frame %zu of %zu", label_.c_str(), done, total);
  std::fflush(stderr);
}

}  // namespace quillora::host
