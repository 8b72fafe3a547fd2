#include "png/stored_rows_inflate.h"

#include <atomic>
#include <cstring>
#include <memory>

#if defined(QUILLORA_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace quillora::png {
namespace {

constexpr std::size_t kBytesPerPixel = 4;

}  // namespace

std::size_t StoredRowsRoom(std::uint32_t width, std::uint32_t height) {
  return (1 + kBytesPerPixel * width) * std::size_t{height};
}

#if defined(QUILLORA_HAVE_LIBDEFLATE)

namespace {

// One decompressor is kept between frames: making one (an allocation of several KB, set up)
// costs more than inflating a small frame. A frame takes it or, while another frame has it,
// makes its own; on its way back the first one to arrive is kept. Like the pixel blocks'
// kept memory it stays until the process ends: nothing of it runs at load or at exit, when
// a host may still decode from a global destructor.
constinit std::atomic<libdeflate_decompressor*> spareInflater{nullptr};

struct ReturnInflater {
  void operator()(libdeflate_decompressor* inflater) const {
    libdeflate_decompressor* none = nullptr;
    if (!spareInflater.compare_exchange_strong(none, inflater)) {
      libdeflate_free_decompressor(inflater);
    }
  }
};

std::unique_ptr<libdeflate_decompressor, ReturnInflater> TakeInflater() {
  libdeflate_decompressor* inflater = spareInflater.exchange(nullptr);
  if (inflater == nullptr) inflater = libdeflate_alloc_decompressor();
  return std::unique_ptr<libdeflate_decompressor, ReturnInflater>(inflater);
}

}  // namespace

bool HaveStoredRowsInflate() { return true; }

bool InflateStoredRows(std::span<const std::byte> zlibStream, std::uint32_t width,
                       std::uint32_t height, std::byte* out) {
  const auto inflater = TakeInflater();
  if (!inflater) return false;
  const std::size_t row = kBytesPerPixel * width;
  const std::size_t room = StoredRowsRoom(width, height);
  // Exactly room bytes or a failure: a null actual size makes a shorter stream fail too.
  if (libdeflate_zlib_decompress(inflater.get(), zlibStream.data(), zlibStream.size(), out, room,
                                 nullptr) != LIBDEFLATE_SUCCESS) {
    return false;
  }
  for (std::size_t r = 0; r < height; ++r) {
    if (out[r * (row + 1)] != std::byte{0}) return false;
  }
  // Row r moves r + 1 bytes towards the front; front to back, no row lands on one not yet
  // moved.
  for (std::size_t r = 0; r < height; ++r)
    std::memmove(out + r * row, out + r * (row + 1) + 1, row);
  return true;
}

std::uint32_t PngCrc32(std::uint32_t crc, std::span<const std::byte> bytes) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

#else

bool HaveStoredRowsInflate() { return false; }

bool InflateStoredRows(std::span<const std::byte>, std::uint32_t, std::uint32_t, std::byte*) {
  return false;
}

std::uint32_t PngCrc32(std::uint32_t crc, std::span<const std::byte> bytes) {
  // zlib's crc32 takes a uInt length: feed it in steps that fit.
  constexpr std::size_t kStep = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t step = bytes.size() < kStep ? bytes.size() : kStep;
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(step)));
    bytes = bytes.subspan(step);
  }
  return crc;
}

#endif

}  // namespace quillora::png
