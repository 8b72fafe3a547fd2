/*
 * Turns a PNG in memory into 8-bit RGBA through stb_image, after checks that need little memory
 * have turned away files not worth decoding. DecodeAnyPng reads chunks and header, applies the
 * limits, then inflates the image data once just to count it against the size from RawImageSize.
 * Only then does stb decode the same bytes again, with a StbMemoryScope leading its allocations to
 * a ScratchMemory. The take lambda tells refused memory from a damaged file and copies the pixels
 * into the result.
 */
#include "png/png_decode.h"

#include <array>
#include <climits>
#include <memory>
#include <string>

#include <zlib.h>

#include "png/png_error.h"
#include "png/zlib_inflater.h"
#include "png/stb_image_png.h"

namespace quillora::png {
namespace {

[[noreturn]] void Fail(const std::string& message) { throw PngError(message); }

std::uint64_t Channels(std::uint8_t colourType) {
  switch (colourType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;  // grey, palette index
  }
}

// Each row is one filter byte plus its pixels rounded up to whole bytes: 10 pixels of 1 bit take 1
// + 17 / 8 = 3 bytes. An empty Adam7 pass has no rows at all, so without the zero check its filter
// bytes would be counted.
std::uint64_t ScanlinesSize(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel) {
  if (width == 0 || height == 0) return 0;
  return height * (1 + (width * bitsPerPixel + 7) / 8);
}

// The exact size of the filtered scanlines that the image data inflates to.
std::uint64_t RawImageSize(const PngHeader& header) {
  const std::uint64_t bitsPerPixel = Channels(header.colourType) * header.bitDepth;
  if (header.interlace == 0) return ScanlinesSize(header.width, header.height, bitsPerPixel);
  struct Pass {
    std::uint32_t x, y, dx, dy;
  };
  static constexpr std::array<Pass, 7> kAdam7 = {{{0, 0, 8, 8},
                                                  {4, 0, 8, 8},
                                                  {0, 4, 4, 8},
                                                  {2, 0, 4, 4},
                                                  {0, 2, 2, 4},
                                                  {1, 0, 2, 2},
                                                  {0, 1, 1, 2}}};
  std::uint64_t total = 0;
  for (const Pass& pass : kAdam7) {
    // Pixels of this pass on one axis, rounded up; the comparison keeps the unsigned subtraction
    // from wrapping. For a width of 5 the second pass (x = 4, dx = 8) has (5 - 4 + 7) / 8 = 1
    // column, for a width of 4 none.
    const std::uint64_t width =
        header.width > pass.x ? (header.width - pass.x + pass.dx - 1) / pass.dx : 0;
    const std::uint64_t height =
        header.height > pass.y ? (header.height - pass.y + pass.dy - 1) / pass.dy : 0;
    total += ScanlinesSize(width, height, bitsPerPixel);
  }
  return total;
}

// Inflates the IDAT chunks into a small scratch buffer, so that a stream that would grow
// past the header's scanlines is refused before the decoder allocates for it.
void CheckImageDataSize(const std::vector<PngChunk>& chunks, std::uint64_t expected) {
  // One inflater for all the IDAT chunks: together they hold a single zlib stream, which may be
  // cut at any byte, so its state has to carry over from chunk to chunk.
  ZlibInflater inflater;
  z_stream& stream = inflater.Stream();
  std::array<unsigned char, 1 << 15> scratch{};
  std::uint64_t produced = 0;
  int status = Z_OK;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type != "IDAT" || status == Z_STREAM_END) continue;
    // A chunk is at most 2^31 - 1 bytes: within uInt.
    stream.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(chunk.data.data()));
    stream.avail_in = static_cast<uInt>(chunk.data.size());
    while (stream.avail_in > 0 && status != Z_STREAM_END) {
      stream.next_out = scratch.data();
      stream.avail_out = static_cast<uInt>(scratch.size());
      status = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that zlib could make no progress in this call; it is not damage to
      // the stream.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        const char* reason = stream.msg != nullptr ? stream.msg : "unknown error";
        Fail("IDAT chunk at byte " + std::to_string(chunk.offset) +
             ": zlib stream is damaged after " + std::to_string(produced) + " bytes: " + reason);
      }
      produced += scratch.size() - stream.avail_out;
      // Tested after every buffer, so a stream that expands enormously is dropped at most 32 KiB
      // past the expected size.
      if (produced > expected) {
        Fail("IDAT inflates to more than the " + std::to_string(expected) +
             " bytes of scanlines that IHDR gives");
      }
    }
  }
  if (produced < expected) {
    Fail("IDAT inflates to " + std::to_string(produced) + " bytes, fewer than the " +
         std::to_string(expected) + " bytes of scanlines that IHDR gives");
  }
}

// Adding 32767, half the divisor, rounds to nearest: 128 gives 65407 / 65535 = 0, 129 gives 65662
// / 65535 = 1, and 65535 gives 255. The largest product, 65535 * 255, fits in 32 bits.
std::uint8_t RoundSixteenToEight(std::uint16_t value) {
  return static_cast<std::uint8_t>((std::uint32_t{value} * 255 + 32767) / 65535);
}

struct StbImageFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

DecodedPng DecodeAnyPng(std::span<const std::byte> png, const PngLimits& limits,
                        MemoryBudget* budget) {
  const std::vector<PngChunk> chunks = ReadPngChunks(png);
  DecodedPng decoded;
  decoded.header = ParsePngHeader(chunks.front());
  const PngHeader& header = decoded.header;
  if (header.width > limits.maxWidth || header.height > limits.maxHeight) {
    throw PngError(VELMARA_STATUS_OVER_LIMIT,
                   "PNG size " + std::to_string(header.width) + " x " +
                       std::to_string(header.height) + " exceeds the limit of " +
                       std::to_string(limits.maxWidth) + " x " + std::to_string(limits.maxHeight));
  }
  bool imageData = false;
  for (const PngChunk& chunk : chunks) {
    // The decoder mishandles an empty IDAT, and no encoder needs one.
    if (chunk.type == "IDAT" && chunk.data.empty())
      Fail("IDAT chunk at byte " + std::to_string(chunk.offset) + " is empty");
    imageData = imageData || chunk.type == "IDAT";
    decoded.transparentColour = decoded.transparentColour || chunk.type == "tRNS";
  }
  if (!imageData) Fail("no IDAT chunk before IEND");
  // stb takes the file's length as an int.
  if (png.size() > static_cast<std::size_t>(INT_MAX)) {
    Fail("PNG of " + std::to_string(png.size()) + " bytes is too large to decode");
  }
  CheckImageDataSize(chunks, RawImageSize(header));

  const auto* bytes = reinterpret_cast<const stbi_uc*>(png.data());
  const int size = static_cast<int>(png.size());
  int x = 0;
  int y = 0;
  int channels = 0;
  const std::size_t samples = std::size_t{header.width} * header.height * 4;
  ScratchMemory scratch(budget, "the decoder's scratch for a " + std::to_string(header.width) +
                                    " x " + std::to_string(header.height) + " PNG");
  // Has to exist before stb is called, and outlives the pixel pointers below, which are declared
  // in inner blocks.
  const StbMemoryScope scope(scratch);
  // Copies out only what stb decoded at the header's size.
  const auto take = [&](const auto* pixels, auto convert) {
    if (pixels == nullptr) {
      // Asked first, because stb returns null for refused memory as well, and that must not be
      // reported as a damaged file.
      if (scratch.Refused()) scratch.ThrowRefusal();
      const char* reason = stbi_failure_reason();
      Fail(std::string("PNG decode failed: ") + (reason != nullptr ? reason : "unknown reason"));
    }
    // The copy below reads samples values, a count taken from the header, so a smaller image from
    // stb would be read past its end.
    if (static_cast<std::uint32_t>(x) != header.width ||
        static_cast<std::uint32_t>(y) != header.height) {
      Fail("PNG decoded to " + std::to_string(x) + " x " + std::to_string(y) + ", but IHDR says " +
           std::to_string(header.width) + " x " + std::to_string(header.height));
    }
    // Charged before the result's memory is taken, and while stb's own image is still alive, since
    // both exist during the copy. Nothing here releases it: the charge stays with the result.
    if (budget != nullptr) budget->Charge(samples, "the pixels of a decoded PNG");
    // The 8-bit branch never calls convert, which is why nullptr can be passed for it.
    if constexpr (sizeof(*pixels) == 1) {
      decoded.rgba.assign(pixels, pixels + samples);  // no conversion: one copy
    } else {
      decoded.rgba.resize(samples);
      for (std::size_t i = 0; i < samples; ++i) decoded.rgba[i] = convert(pixels[i]);
    }
  };
  // Loaded at full depth so that RoundSixteenToEight does the rounding; stb's 8-bit loader would
  // just keep the high byte, turning 129 into 0 instead of 1.
  if (header.bitDepth == 16) {
    const std::unique_ptr<stbi_us, StbImageFree> pixels(
        stbi_load_16_from_memory(bytes, size, &x, &y, &channels, 4));
    take(pixels.get(), RoundSixteenToEight);
  } else {
    const std::unique_ptr<stbi_uc, StbImageFree> pixels(
        stbi_load_from_memory(bytes, size, &x, &y, &channels, 4));
    take(pixels.get(), nullptr);
  }
  return decoded;
}

}  // namespace quillora::png
