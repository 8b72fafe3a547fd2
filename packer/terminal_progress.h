#pragma once
// How far packing has come, as one line on stderr rewritten in place ("frames converted
// 312 of 1000", then "bytes compressed 12.3 of 360.0 MB"). It shows only when stderr is a
// terminal, so logs and pipes never see it, and the line is cleared when packing ends.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace quillora::packer {

class TerminalProgress {
 public:
  // Shows nothing when disabled, or when the stream is not a terminal.
  explicit TerminalProgress(bool enabled, std::FILE* stream = stderr);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  [[nodiscard]] bool Shown() const { return shown_; }

  void FramesConverted(std::size_t done, std::size_t total);
  void BytesCompressed(std::uint64_t done, std::uint64_t total);
  void Clear();  // erases the line; later updates draw it again

 private:
  void Show(const std::string& text);

  std::FILE* stream_;
  bool shown_;
  std::mutex mutex_;
  std::string last_;
};

}  // namespace quillora::packer
