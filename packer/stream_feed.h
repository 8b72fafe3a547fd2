#pragma once
// The record stream of a pack made while its frames are still being converted: the reading
// threads hand in each frame as it is done, in any order, and the encoder reads the stream
// front to back, waiting where the next frame is not there yet. The bytes are
// imageset::EncodeImageSet's, whatever order the frames come in.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets_folder/asset_folder.h"
#include "imageset/image_set_codec.h"

namespace quillora::packer {

class StreamFeed {
 public:
  // From the reading side (assets::ReadOptions::conversionStarting): the folder's version,
  // description and frame keys, all that the records before the first PNG file need.
  void Begin(const assets::AssetFolder& checked);
  // A frame in its stored form, by its index in the folder's frames (frameConverted).
  void Frame(std::size_t index, const assets::FrameFile& frame);
  // The read has ended: with failure, or without when every frame came. Then the whole
  // stream's size is known and checked against the limit a decode applies.
  void End(std::exception_ptr failure);

  // From the encoder (resources::LzmaEncodeInput): the stream's next bytes, waiting for
  // them; 0 once it has all been read. Throws the read's failure, or the limit's refusal.
  [[nodiscard]] std::size_t Read(std::span<std::byte> buffer);
  // How much of the stream is known so far: all of it once the read has ended. Throws as
  // Read, so that the encoder's progress can stop it as soon as the read has failed.
  [[nodiscard]] std::uint64_t KnownSize();
  // The whole stream's size, once the read has ended without failure.
  [[nodiscard]] std::optional<std::uint64_t> FinalSize();
  // The stream as read by the encoder, once Read has returned 0.
  [[nodiscard]] std::vector<std::byte> TakeStream() { return std::move(stream_); }

 private:
  // Under mutex_: appends the next piece to stream_ if it is there; false when it must be
  // waited for.
  bool NextPiece();

  std::mutex mutex_;
  std::condition_variable changed_;
  // Shared with the reading threads, under mutex_.
  std::optional<imageset::ImageSetStreamWriter> writer_;
  std::vector<std::string> keys_;
  std::vector<std::optional<std::vector<std::byte>>> frames_;  // until the encoder takes them
  std::uint64_t pngBytes_ = 0;
  std::size_t framesIn_ = 0;
  bool ended_ = false;
  std::exception_ptr failure_;
  // The encoder's own.
  std::vector<std::byte> stream_;
  std::size_t served_ = 0;
  bool headWritten_ = false;
  std::size_t next_ = 0;  // the next frame to append
  bool endWritten_ = false;
};

}  // namespace quillora::packer
