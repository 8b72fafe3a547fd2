/*
 * Counts the deflate blocks of compressed image data by inflating it and dropping the output, and
 * throws once the count passes a limit that grows with the inflated size. DeflateBlockBound::Check
 * adds up file sizes over a decode and starts a walk once the sum passes its allowance. A walk
 * covers either the one stored stream or the IDAT chunks in turn, with zlib's state kept from
 * piece to piece.
 */
#include "png/deflate_blocks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <vector>

#include "png/png_error.h"
#include "png/png_chunks.h"
#include "png/stored_rows_inflate.h"

namespace quillora::png {
namespace {

constexpr std::uint64_t kBlocksAlways = 64;
constexpr std::uint64_t kInflatedBytesPerBlock = 1024;

// zlib's inflate, stopped at each block boundary (Z_BLOCK), output thrown away.
class BlockWalk {
 public:
  BlockWalk() {
    if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
  }
  ~BlockWalk() { inflateEnd(&stream_); }
  // Not copyable, since zlib's internal state points back to the z_stream it was set up with.
  BlockWalk(const BlockWalk&) = delete;
  BlockWalk& operator=(const BlockWalk&) = delete;

  // Feeds one piece. Returns false once the stream has ended or is found damaged.
  bool Feed(std::span<const std::byte> piece, std::uint64_t maxBlocks, const std::string& what) {
    while (!piece.empty()) {
      // avail_in is a uInt, so a longer piece is handed over in parts.
      const std::size_t now = std::min<std::size_t>(piece.size(), std::numeric_limits<uInt>::max());
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(piece.data()));
      stream_.avail_in = static_cast<uInt>(now);
      while (stream_.avail_in > 0) {
        stream_.next_out = scratch_.data();
        stream_.avail_out = static_cast<uInt>(scratch_.size());
        // Z_BLOCK also stops right after the zlib header, which counts the first block. A stream
        // of three blocks is thus counted three times, and the stop after its last block adds
        // nothing.
        const int result = inflate(&stream_, Z_BLOCK);
        if (result == Z_STREAM_END) return false;
        if (result != Z_OK && result != Z_BUF_ERROR) return false;
        // With output room left, Z_BUF_ERROR means that inflate can make no progress on this
        // input, so calling it again would loop forever.
        if (result == Z_BUF_ERROR && stream_.avail_out != 0) break;
        // Stopped where a block starts (bit 7), not after the last one (bit 6).
        if ((stream_.data_type & 128) != 0 && (stream_.data_type & 64) == 0 &&
            ++blocks_ > maxBlocks) {
          throw PngError(VELMARA_STATUS_OVER_LIMIT,
                         what + " image data has more than " + std::to_string(maxBlocks) +
                             " deflate blocks (one per KiB of the image, and 64 more)");
        }
      }
      piece = piece.subspan(now);
    }
    return true;
  }

 private:
  z_stream stream_{};
  std::array<Bytef, 1 << 16> scratch_{};
  std::uint64_t blocks_ = 0;
};

}  // namespace

std::uint64_t MaxDeflateBlocks(std::uint64_t inflatedBytes) {
  // 1 MiB of inflated data allows 64 + 1024 = 1088 blocks; less than 1 KiB allows 64.
  return kBlocksAlways + inflatedBytes / kInflatedBytesPerBlock;
}

void CheckDeflateBlocks(std::span<const std::byte> zlibStream, std::uint64_t inflatedBytes,
                        const std::string& what) {
  BlockWalk walk;
  (void)walk.Feed(zlibStream, MaxDeflateBlocks(inflatedBytes), what);
}

void CheckPngDeflateBlocks(std::span<const std::byte> png, const std::string& what) {
  const std::vector<PngChunk> chunks = ReadPngChunks(png);
  const PngHeader header = ParsePngHeader(chunks.front());
  // A 100 x 50 image gives 50 * (1 + 800) = 40050 bytes, hence 64 + 39 = 103 blocks.
  const std::uint64_t inflatedBound =
      std::uint64_t{header.height} * (1 + std::uint64_t{header.width} * 8);
  const std::uint64_t maxBlocks = MaxDeflateBlocks(inflatedBound);
  // One walk for all the IDAT chunks, because they hold one zlib stream that may be cut anywhere,
  // even inside a block.
  BlockWalk walk;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == "IDAT" && !walk.Feed(chunk.data, maxBlocks, what)) return;
  }
}

void DeflateBlockBound::Check(std::span<const std::byte> png, const FramePngLayout& layout) {
  const bool stored = !layout.storedImageData.empty();
  const std::size_t size = stored ? layout.storedImageData.size() : png.size();
  // fetch_add returns the sum before this file, so size is added again to include it. After 7 MiB,
  // a file of 2 MiB makes 9 MiB and is itself walked, as are the files after it.
  if (unchecked_.fetch_add(size) + size <= kUncheckedImageData) return;
  if (stored) {
    CheckDeflateBlocks(layout.storedImageData, StoredRowsRoom(layout.width, layout.height), "PNG");
  } else {
    CheckPngDeflateBlocks(png, "PNG");
  }
}

}  // namespace quillora::png
