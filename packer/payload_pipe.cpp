/*
 * Passes bytes between two threads through one vector: Write appends at the back, ReadInto takes
 * from readFrom_ on, and one mutex guards the state they share. ReadInto sleeps on changed_, so
 * whatever may end its wait notifies it. While copying, it overwrites the header's size field with
 * the value from StateSize, which is why no header byte leaves before that value is known.
 */
#include "packer/payload_pipe.h"

#include <algorithm>
#include <cstring>

#include "resources/lzma_alone.h"

namespace quillora::packer {
namespace {

// Where the header's 64-bit size begins.
constexpr std::uint64_t kSizeOffset = 5;

}  // namespace

void PayloadPipe::Write(std::span<const std::byte> piece) {
  const std::lock_guard lock(mutex_);
  if (closed_) return;
  // What has been read goes first, once it is most of what is kept.
  if (readFrom_ > unread_.size() / 2) {
    // With 10 bytes kept and 6 read, the 4 left move to the front; erasing this rarely keeps the
    // moving cheap against the reading.
    unread_.erase(unread_.begin(), unread_.begin() + static_cast<std::ptrdiff_t>(readFrom_));
    readFrom_ = 0;
  }
  unread_.insert(unread_.end(), piece.begin(), piece.end());
  changed_.notify_all();
}

void PayloadPipe::StateSize(std::uint64_t size) {
  const std::lock_guard lock(mutex_);
  size_ = size;
  changed_.notify_all();
}

void PayloadPipe::End() {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  failed_ = failed_ || !size_;
  changed_.notify_all();
}

void PayloadPipe::Fail() {
  const std::lock_guard lock(mutex_);
  failed_ = true;
  changed_.notify_all();
}

void PayloadPipe::Close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  unread_ = {};
  readFrom_ = 0;
}

std::optional<std::uint64_t> PayloadPipe::StatedSize() {
  const std::lock_guard lock(mutex_);
  return size_;
}

std::size_t PayloadPipe::ReadInto(std::span<std::byte> buffer) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] {
    const bool headerKnown = served_ >= resources::kLzmaAloneHeaderSize || size_.has_value();
    return failed_ || ended_ || (headerKnown && readFrom_ < unread_.size());
  };
  changed_.wait(lock, ready);
  if (failed_) return VELMARA_READ_FAILED;
  // For a non-empty buffer, 0 can only mean that End came and all was read.
  const std::size_t count = std::min(buffer.size(), unread_.size() - readFrom_);
  if (count != 0) std::memcpy(buffer.data(), unread_.data() + readFrom_, count);
  // The header's size field, written as 0 by the encoder, is the stated size.
  for (std::size_t i = 0; i < count && served_ + i < resources::kLzmaAloneHeaderSize; ++i) {
    const std::uint64_t offset = served_ + i;
    if (offset >= kSizeOffset) {
      // Little-endian: offset 5 takes the lowest byte, offset 6 the next. size_ is set here, since
      // End without it sets failed_.
      buffer[i] = static_cast<std::byte>((*size_ >> (8 * (offset - kSizeOffset))) & 0xFF);
    }
  }
  readFrom_ += count;
  served_ += count;
  return count;
}

size_t VELMARA_CALL PayloadPipe::Read(void* pipe, uint8_t* buffer, size_t capacity) {
  return static_cast<PayloadPipe*>(pipe)->ReadInto(
      {reinterpret_cast<std::byte*>(buffer), capacity});
}

}  // namespace quillora::packer
