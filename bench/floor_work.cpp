/*
 * Runs the bare decompression work in repeatable rounds; the inflate side makes its layouts,
 * buffers and decompressor once, in the constructor, so that Round only inflates and compacts.
 */
#include "bench/floor_work.h"

#include <cstring>
#include <new>

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include "png/frame_png.h"
#include "png/stored_rows_inflate.h"
#include "resources/lzma_alone.h"

namespace quillora::bench {

void LzmaFloorRound(const Inputs& inputs) {
  resources::LzmaAloneStream stream(inputs.payload);
  stream.Finish();
  benchmark::DoNotOptimize(stream.Data());
}

InflateFloor::InflateFloor(const Inputs& inputs) : inflater_(libdeflate_alloc_decompressor()) {
  if (inflater_ == nullptr) throw std::bad_alloc();
  for (const auto& png : inputs.pngs) {
    const png::FramePngLayout layout = png::InspectFramePng(png);
    const std::size_t room = png::StoredRowsRoom(layout.width, layout.height);
    // The image data is kept as a span, so the bytes it views must outlive this object.
    frames_.push_back({layout.storedImageData, room, std::size_t{layout.width} * 4, layout.height,
                       std::vector<std::byte>(room)});
  }
}

InflateFloor::~InflateFloor() { libdeflate_free_decompressor(inflater_); }

bool InflateFloor::Round() {
  for (Frame& frame : frames_) {
    std::byte* rows = frame.rows.data();
    // With a null size pointer libdeflate demands output of exactly room bytes; a shorter result
    // fails too.
    if (libdeflate_zlib_decompress(inflater_, frame.imageData.data(), frame.imageData.size(), rows,
                                   frame.room, nullptr) != LIBDEFLATE_SUCCESS) {
      return false;
    }
    // Unfiltering rows of filter type None: each row moved up past the filter bytes.
    for (std::size_t r = 0; r < frame.height; ++r) {
      // Source and target overlap, hence memmove; ascending order keeps unread rows intact. With
      // 1200-byte rows, row 2 moves from 2403 to 2400.
      std::memmove(rows + r * frame.row, rows + r * (frame.row + 1) + 1, frame.row);
    }
    benchmark::DoNotOptimize(rows);
  }
  return true;
}

}  // namespace quillora::bench
