// Writes a small animated PNG for the APNG importer's seed corpus: an 8 x 8 first frame in
// the IDAT, then a 4 x 4 sub-frame in fdAT with blend "over" and dispose "previous", so
// that the fuzzer starts inside every part of the reader.
//
//   quillora_fuzz_make_apng_seed OUTPUT_FILE

#include <cstdio>
#include <fstream>
#include <vector>

#include "png/frame_png.h"
#include "png/png_chunks.h"

namespace {

namespace png = quillora::png;
using Bytes = std::vector<std::byte>;

// The IDAT data of a stored-form frame of the given size and colour.
Bytes ImageData(std::uint32_t size, std::uint8_t red, std::uint8_t alpha) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < size * size; ++i) rgba.insert(rgba.end(), {red, 40, 200, alpha});
  const Bytes png = png::WriteFramePng(rgba, size, size);
  for (const png::PngChunk& chunk : png::ReadPngChunks(png)) {
    if (chunk.type == "IDAT") return {chunk.data.begin(), chunk.data.end()};
  }
  return {};
}

Bytes FrameControl(std::uint32_t sequence, std::uint32_t size, std::uint32_t offset,
                   std::uint8_t dispose, std::uint8_t blend) {
  Bytes data;
  for (const std::uint32_t value : {sequence, size, size, offset, offset})
    png::AppendPngU32(data, value);
  for (const int b : {0, 1, 0, 10, int{dispose}, int{blend}})
    data.push_back(static_cast<std::byte>(b));  // 1/10 s
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quillora_fuzz_make_apng_seed OUTPUT_FILE\n", stderr);
    return 2;
  }
  Bytes png = {std::byte{0x89}, std::byte{'P'},  std::byte{'N'},  std::byte{'G'},
               std::byte{'\r'}, std::byte{'\n'}, std::byte{0x1A}, std::byte{'\n'}};
  Bytes ihdr;
  png::AppendPngU32(ihdr, 8);
  png::AppendPngU32(ihdr, 8);
  for (const int b : {8, 6, 0, 0, 0}) ihdr.push_back(static_cast<std::byte>(b));
  png::AppendPngChunk(png, "IHDR", ihdr);
  Bytes actl;
  png::AppendPngU32(actl, 2);
  png::AppendPngU32(actl, 0);
  png::AppendPngChunk(png, "acTL", actl);
  png::AppendPngChunk(png, "fcTL", FrameControl(0, 8, 0, 0, 0));
  png::AppendPngChunk(png, "IDAT", ImageData(8, 250, 255));
  png::AppendPngChunk(png, "fcTL", FrameControl(1, 4, 2, 2, 1));
  Bytes fdat;
  png::AppendPngU32(fdat, 2);
  const Bytes second = ImageData(4, 10, 128);
  fdat.insert(fdat.end(), second.begin(), second.end());
  png::AppendPngChunk(png, "fdAT", fdat);
  png::AppendPngChunk(png, "IEND", {});
  std::ofstream(argv[1], std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return 0;
}
