#pragma once
// A bound on the deflate blocks of a frame's image data. Each block makes an inflater
// build its decoding tables again (about a microsecond with libdeflate or stb_image), and
// a block can hold as little as one byte: a 64 MiB record stream of such blocks, a
// few kilobytes of container, took 6 s to decode. Encoders write blocks of thousands of
// bytes (zlib: 16,384 symbols), so a frame may have one block per KiB of the image data it
// inflates to and 64 more; beyond that it is refused as soon as the walk gets there.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "png/frame_png.h"

namespace quillora::png {

// The most blocks image data of that many inflated bytes may have.
[[nodiscard]] std::uint64_t MaxDeflateBlocks(std::uint64_t inflatedBytes);

// Walks a zlib stream with zlib's inflate, counting its blocks, and throws PngError
// (OVER_LIMIT), naming what and the count, as soon as there are more than
// MaxDeflateBlocks(inflatedBytes). A damaged stream ends the walk quietly: the decoder
// that follows reports it in its own words. Costs about one zlib inflate of the stream,
// in 64 KiB of scratch memory.
void CheckDeflateBlocks(std::span<const std::byte> zlibStream, std::uint64_t inflatedBytes,
                        const std::string& what);

// The same for a PNG file's image data, its IDAT chunks' data in order (the file's
// chunks already checked), against the largest image data its IHDR allows: 8 bytes a
// pixel and a filter byte a row.
void CheckPngDeflateBlocks(std::span<const std::byte> png, const std::string& what);

// One decode's counting, shared by its threads: files are counted once the decode has
// inflated kUncheckedImageData bytes of image data (a stored-form file's IDAT; for other
// files, decoded the general way, the whole file), which the frames of most animations
// stay within (the built-in one has 0.3 MB). Until then libdeflate and stb_image run at
// their full speed, and the slowest blocks there are (one byte in 11.5 bytes of stream,
// 1.1 us each) take 0.8 s for 8 MiB of them; counting costs about one zlib inflate.
class DeflateBlockBound {
 public:
  static constexpr std::uint64_t kUncheckedImageData = std::uint64_t{8} << 20;

  // For a file that InspectFramePng accepted with that layout; throws like
  // CheckDeflateBlocks.
  void Check(std::span<const std::byte> png, const FramePngLayout& layout);

 private:
  std::atomic<std::uint64_t> unchecked_{0};
};

}  // namespace quillora::png
