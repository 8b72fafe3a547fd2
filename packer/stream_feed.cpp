/*
 * Builds one byte stream in order from frames that arrive in any order. Begin, Frame and End store
 * what comes in under the mutex and wake the encoder; Read has NextPiece append the head, then
 * each frame in turn, then the end, and copies from stream_. Begin must come before the first
 * Frame. A failure is kept in failure_ and rethrown to the encoder by NextPiece or KnownSize.
 */
#include "packer/stream_feed.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "imageset/animation_config.h"
#include "resources/lzma_alone.h"

namespace quillora::packer {

void StreamFeed::Begin(const assets::AssetFolder& checked) {
  std::vector<std::string> keys;
  for (const assets::FrameFile& frame : checked.frames) keys.push_back(frame.key);
  const std::lock_guard lock(mutex_);
  try {
    writer_.emplace(checked.version, imageset::WriteAnimationConfigText(checked.config), keys);
  } catch (...) {
    failure_ = std::current_exception();
  }
  keys_ = std::move(keys);
  frames_.resize(keys_.size());
  changed_.notify_all();
}

void StreamFeed::Frame(std::size_t index, const assets::FrameFile& frame) {
  const std::lock_guard lock(mutex_);
  // Before Begin there are no slots, so a frame is dropped. A second one for a slot still full is
  // ignored, so that pngBytes_ and framesIn_ do not count it twice.
  if (index >= frames_.size() || frames_[index]) return;
  frames_[index] = frame.png;
  pngBytes_ += frame.png.size();
  ++framesIn_;
  changed_.notify_all();
}

void StreamFeed::End(std::exception_ptr failure) {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  if (failure) {
    failure_ = failure;
  } else if (!failure_ && (!writer_ || framesIn_ != frames_.size())) {
    failure_ = std::make_exception_ptr(
        std::logic_error("the assets were read without every frame reaching the packer"));
  } else if (!failure_) {
    // Refused before the slow compression goes far, with the words a decode would use.
    try {
      resources::CheckStreamSize(writer_->StreamSize(pngBytes_));
    } catch (const resources::ContainerError& error) {
      failure_ = std::make_exception_ptr(
          std::runtime_error(std::string("the record stream: ") + error.what()));
    }
  }
  changed_.notify_all();
}

bool StreamFeed::NextPiece() {
  if (failure_) std::rethrow_exception(failure_);
  if (!writer_) return false;
  if (!headWritten_) {
    stream_ = writer_->Head();
    headWritten_ = true;
    return true;
  }
  if (next_ < frames_.size()) {
    // Later frames may be here already, but none can pass the missing one.
    if (!frames_[next_]) return false;
    writer_->AppendBitmap(stream_, keys_[next_], *frames_[next_]);
    frames_[next_].reset();
    ++next_;
    return true;
  }
  // The end waits for the read's end: its size check, and a failure of a frame.
  if (!ended_) return false;
  writer_->AppendEnd(stream_);
  endWritten_ = true;
  return true;
}

std::size_t StreamFeed::Read(std::span<std::byte> buffer) {
  // Tested without the mutex, as these members change only in the encoder's own calls. Bytes
  // already appended are given out before a failure is thrown.
  if (served_ == stream_.size() && !endWritten_) {
    std::unique_lock lock(mutex_);
    while (served_ == stream_.size() && !endWritten_) {
      if (!NextPiece()) changed_.wait(lock);
    }
  }
  const std::size_t count = std::min(buffer.size(), stream_.size() - served_);
  if (count != 0) std::memcpy(buffer.data(), stream_.data() + served_, count);
  served_ += count;
  return count;
}

std::uint64_t StreamFeed::KnownSize() {
  const std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  if (!writer_) return stream_.size();
  if (ended_) return writer_->StreamSize(pngBytes_);
  // A lower bound until the end: a head of 200 bytes and 5000 of PNG give 5200, or the stream's
  // 5230 if that much is already appended.
  return std::max<std::uint64_t>(stream_.size(), writer_->Head().size() + pngBytes_);
}

std::optional<std::uint64_t> StreamFeed::FinalSize() {
  const std::lock_guard lock(mutex_);
  if (!ended_ || failure_ || !writer_) return std::nullopt;
  return writer_->StreamSize(pngBytes_);
}

}  // namespace quillora::packer
