#include "png/frame_convert.h"

#include <string>

#include "png/frame_png.h"
#include "png/png_chunks.h"
#include "png/png_decode.h"
#include "png/png_error.h"

namespace quillora::png {
namespace {

bool InStoredForm(std::span<const std::byte> png, std::uint32_t width, std::uint32_t height) {
  try {
    CheckFramePng(png, width, height);
    return true;
  } catch (const PngError&) {
    return false;
  }
}

std::string DescribeChange(const DecodedPng& decoded, bool storedForm, std::size_t cleared) {
  const PngHeader& header = decoded.header;
  std::string change;
  if (storedForm) {
    change = "8-bit RGBA";
  } else if (header.bitDepth == 8 && header.colourType == 6 && header.interlace == 0) {
    change = "8-bit RGBA re-encoded in the stored form";
  } else {
    change = DescribePngHeader(header, decoded.transparentColour) + " converted to 8-bit RGBA";
  }
  if (cleared > 0) change += ", fully transparent pixels set to (0, 0, 0, 0)";
  return change;
}

}  // namespace

std::size_t ClearTransparentPixels(std::span<std::uint8_t> rgba) {
  // Without a branch per pixel: every importer runs this over every frame it makes, and a
  // branch on each pixel's alpha was most of an animated import's time in the fuzz targets.
  std::size_t cleared = 0;
  const std::size_t pixels = rgba.size() / 4;
  std::uint8_t* at = rgba.data();
  for (std::size_t i = 0; i < pixels; ++i, at += 4) {
    const unsigned opaque = (unsigned{at[3]} + 0xFFu) >> 8;  // 1 unless alpha is 0
    const unsigned colour = unsigned{at[0]} | at[1] | at[2];
    const unsigned coloured = (colour + 0xFFu) >> 8;           // 1 unless all are 0
    const auto keep = static_cast<std::uint8_t>(0u - opaque);  // 0xFF or 0
    at[0] &= keep;
    at[1] &= keep;
    at[2] &= keep;
    cleared += coloured & (opaque ^ 1u);
  }
  return cleared;
}

FrameConversion ConvertToFramePng(std::span<const std::byte> png, std::uint32_t expectedWidth,
                                  std::uint32_t expectedHeight, const PngLimits& limits) {
  // The size first, so that a frame of the wrong size is never decoded.
  const PngHeader header = ParsePngHeader(ReadPngChunks(png).front());
  if (header.width != expectedWidth || header.height != expectedHeight) {
    throw PngError("IHDR size " + std::to_string(header.width) + " x " +
                   std::to_string(header.height) + ", expected " + std::to_string(expectedWidth) +
                   " x " + std::to_string(expectedHeight) + " (MaxSize_W x MaxSize_H)");
  }
  // Then the limits, before the stored-form check inflates anything.
  (void)ReadPngSize(png, limits);
  // A frame already in the stored form (what unpack and every importer write) is decoded
  // the way a load decodes it, with the fast inflate, not stb_image's.
  const bool storedForm = InStoredForm(png, expectedWidth, expectedHeight);
  DecodedPng decoded;
  if (storedForm) {
    decoded.header = header;
    decoded.rgba = DecodeFramePng(png, limits).rgba;
  } else {
    decoded = DecodeAnyPng(png, limits);
  }
  const std::size_t cleared = ClearTransparentPixels(decoded.rgba);
  if (storedForm && cleared == 0) return {{png.begin(), png.end()}, {}};
  return {WriteFramePng(decoded.rgba, expectedWidth, expectedHeight),
          DescribeChange(decoded, storedForm, cleared)};
}

}  // namespace quillora::png
