#pragma once
// The payload on its way from the encoder to the check's decode, which reads it while it is
// still being written: the encoder's thread writes each piece, and Velmara's decode reads
// them front to back on the check's thread, waiting for the next. The encoder states the
// stream's size in the header only once it has read the whole stream; the pipe gives the
// header as soon as the pack knows that size (when the assets have been read, well before
// the compression ends), so that the decode reads the container that the encoder will
// finish with.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "velmara/velmara.h"

namespace quillora::packer {

class PayloadPipe {
 public:
  // From the encoder: the container's next piece (the header first).
  void Write(std::span<const std::byte> piece);
  // The record stream's final size, which the header states.
  void StateSize(std::uint64_t size);
  // The container is complete. Without a stated size, the reader is told of a failure
  // instead of waiting for a header that will never come.
  void End();
  // The encode failed, or the pack no longer needs the decode: the reader stops.
  void Fail();
  // From the reader's side: it reads no more (its decode has ended), so what is written
  // from now on is not kept.
  void Close();

  // The size given in the header, once stated.
  [[nodiscard]] std::optional<std::uint64_t> StatedSize();

  // Velmara's reader (VelmaraReadFn) over a PayloadPipe.
  static size_t VELMARA_CALL Read(void* pipe, uint8_t* buffer, size_t capacity);

 private:
  std::size_t ReadInto(std::span<std::byte> buffer);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::byte> unread_;  // written, from offset readFrom_ on not yet read
  std::size_t readFrom_ = 0;
  std::uint64_t served_ = 0;  // container bytes read so far
  std::optional<std::uint64_t> size_;
  bool ended_ = false;
  bool failed_ = false;
  bool closed_ = false;
};

}  // namespace quillora::packer
