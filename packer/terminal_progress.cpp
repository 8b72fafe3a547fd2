/*
 * Keeps one line of a terminal up to date by rewriting it in place. Both reports go through Show,
 * which remembers the text in last_; Clear, also run by the destructor, wipes the line. If the
 * stream is no terminal or the display is off, nothing is written.
 */
#include "packer/terminal_progress.h"

#ifdef _WIN32
#include <io.h>
#define QUILLORA_ISATTY(stream) (_isatty(_fileno(stream)) != 0)
#else
#include <unistd.h>
#define QUILLORA_ISATTY(stream) (isatty(fileno(stream)) != 0)
#endif

namespace quillora::packer {
namespace {

std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  // Decimal megabytes: 1234567 bytes give 1.2.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

TerminalProgress::TerminalProgress(bool enabled, std::FILE* stream)
    : stream_(stream), shown_(enabled && QUILLORA_ISATTY(stream)) {}

TerminalProgress::~TerminalProgress() { Clear(); }

void TerminalProgress::FramesConverted(std::size_t done, std::size_t total) {
  Show("frames converted " + std::to_string(done) + " of " + std::to_string(total));
}

void TerminalProgress::BytesCompressed(std::uint64_t done, std::uint64_t total) {
  Show("bytes compressed " + Megabytes(done) + " of " + Megabytes(total) + " MB");
}

void TerminalProgress::Show(const std::string& text) {
  if (!shown_) return;
  const std::lock_guard lock(mutex_);
  if (text == last_) return;  // the compressor reports far more often than the text changes
  // The carriage return goes back to the line's start and the escape sequence erases from there,
  // so a shorter text leaves no tail.
  std::fprintf(stream_, "\r\033[K%s", text.c_str());
  std::fflush(stream_);
  last_ = text;
}

void TerminalProgress::Clear() {
  if (!shown_) return;
  const std::lock_guard lock(mutex_);
  if (last_.empty()) return;
  std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
  last_.clear();
}

}  // namespace quillora::packer
