// Animated PNG: our own reader of acTL, fcTL and fdAT on top of the PNG chunk layer. Each
// frame's data is put back into a plain PNG of the frame's size (IHDR, the PLTE and tRNS
// it needs, IDAT, IEND) and decoded by the same code as any frame image; then it is
// composed on the canvas with the frame's blend and dispose operations.

#include <algorithm>
#include <optional>

#include "authoring/import/canvas.h"
#include "base/status_error.h"
#include "png/png_chunks.h"
#include "png/png_decode.h"

namespace quillora::authoring {
namespace {

using png::PngChunk;

// Dispose operation 0 leaves the canvas as the frame made it.
constexpr std::uint8_t kDisposeBackground = 1;
constexpr std::uint8_t kDisposePrevious = 2;
constexpr std::uint8_t kBlendOver = 1;

struct FrameControl {
  std::size_t offset = 0;  // of its fcTL, for messages
  Rect rect;
  std::uint16_t delayNumerator = 0;
  std::uint16_t delayDenominator = 0;
  std::uint8_t dispose = 0;
  std::uint8_t blend = 0;
  std::vector<std::span<const std::byte>> data;  // its IDAT or fdAT contents, in order
};

std::string At(const PngChunk& chunk) {
  return chunk.type + " chunk at byte " + std::to_string(chunk.offset);
}

std::uint16_t ReadU16(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((std::to_integer<unsigned>(bytes[at]) << 8) |
                                    std::to_integer<unsigned>(bytes[at + 1]));
}

// Sequence numbers run 0, 1, 2 ... over fcTL and fdAT together; anything else means
// chunks are missing or out of order.
void CheckSequence(const PngChunk& chunk, std::uint32_t& expected) {
  const std::uint32_t found = png::ReadPngU32(chunk.data, 0);
  if (found != expected) {
    throw ImportError(At(chunk) + ": sequence number " + std::to_string(found) + ", expected " +
                      std::to_string(expected));
  }
  ++expected;
}

FrameControl ParseFrameControl(const PngChunk& chunk, const Canvas& canvas, std::size_t index) {
  if (chunk.data.size() != 26) {
    throw ImportError(At(chunk) + ": length " + std::to_string(chunk.data.size()) +
                      ", expected 26");
  }
  FrameControl control;
  control.offset = chunk.offset;
  control.rect = {png::ReadPngU32(chunk.data, 12), png::ReadPngU32(chunk.data, 16),
                  png::ReadPngU32(chunk.data, 4), png::ReadPngU32(chunk.data, 8)};
  control.delayNumerator = ReadU16(chunk.data, 20);
  control.delayDenominator = ReadU16(chunk.data, 22);
  control.dispose = std::to_integer<std::uint8_t>(chunk.data[24]);
  control.blend = std::to_integer<std::uint8_t>(chunk.data[25]);
  const std::string where = "frame " + std::to_string(index + 1) + " (" + At(chunk) + ")";
  canvas.CheckInside(control.rect, where);
  if (control.dispose > kDisposePrevious) {
    throw ImportError(where + ": dispose operation " + std::to_string(control.dispose) +
                      ", expected 0 to 2");
  }
  if (control.blend > kBlendOver) {
    throw ImportError(where + ": blend operation " + std::to_string(control.blend) +
                      ", expected 0 or 1");
  }
  return control;
}

// The delay is a fraction of a second; a denominator of 0 means 1/100 s.
std::uint32_t DelayMs(const FrameControl& control) {
  const std::uint32_t denominator = control.delayDenominator == 0 ? 100 : control.delayDenominator;
  return (std::uint32_t{control.delayNumerator} * 1000 + denominator / 2) / denominator;
}

std::vector<std::byte> FramePng(const png::PngHeader& header, const std::vector<PngChunk>& shared,
                                const FrameControl& control) {
  std::vector<std::byte> png = {std::byte{0x89}, std::byte{'P'},  std::byte{'N'},  std::byte{'G'},
                                std::byte{'\r'}, std::byte{'\n'}, std::byte{0x1A}, std::byte{'\n'}};
  std::vector<std::byte> ihdr;
  png::AppendPngU32(ihdr, control.rect.width);
  png::AppendPngU32(ihdr, control.rect.height);
  for (const std::uint8_t b :
       {header.bitDepth, header.colourType, std::uint8_t{0}, std::uint8_t{0}, header.interlace}) {
    ihdr.push_back(static_cast<std::byte>(b));
  }
  png::AppendPngChunk(png, "IHDR", ihdr);
  for (const PngChunk& chunk : shared) png::AppendPngChunk(png, chunk.type, chunk.data);
  for (const auto& data : control.data) png::AppendPngChunk(png, "IDAT", data);
  png::AppendPngChunk(png, "IEND", {});
  return png;
}

}  // namespace

ImportedAnimation ImportApng(std::span<const std::byte> file, const ImportLimits& limits) {
  std::vector<PngChunk> chunks;
  png::PngHeader header;
  try {
    chunks = png::ReadPngChunks(file);
    header = png::ParsePngHeader(chunks.front());
  } catch (const quillora::StatusError& error) {
    throw ImportError(error.what());
  }
  Canvas canvas(header.width, header.height, limits);

  std::optional<std::uint32_t> declaredFrames;
  std::vector<PngChunk> shared;  // what every frame's PNG needs from the file's header part
  std::vector<FrameControl> frames;
  std::uint32_t sequence = 0;
  bool imageDataSeen = false;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == "acTL") {
      if (imageDataSeen || declaredFrames)
        throw ImportError(At(chunk) + ": expected one acTL before the image data");
      if (chunk.data.size() != 8)
        throw ImportError(At(chunk) + ": length " + std::to_string(chunk.data.size()) +
                          ", expected 8");
      declaredFrames = png::ReadPngU32(chunk.data, 0);
      if (*declaredFrames == 0 || *declaredFrames > limits.maxFrames) {
        throw ImportError(At(chunk) + ": " + std::to_string(*declaredFrames) +
                          " frames, expected 1 to " + std::to_string(limits.maxFrames));
      }
      CheckPixelBytes(*declaredFrames, canvas.Width(), canvas.Height(), limits);
    } else if ((chunk.type == "PLTE" || chunk.type == "tRNS") && !imageDataSeen) {
      shared.push_back(chunk);
    } else if (chunk.type == "fcTL") {
      if (!declaredFrames) throw ImportError(At(chunk) + ": frame control before acTL");
      if (chunk.data.size() >= 4) CheckSequence(chunk, sequence);
      if (frames.size() == *declaredFrames) {
        throw ImportError(At(chunk) + ": more frames than the " + std::to_string(*declaredFrames) +
                          " acTL gives");
      }
      frames.push_back(ParseFrameControl(chunk, canvas, frames.size()));
    } else if (chunk.type == "IDAT") {
      // Without an fcTL before it, the IDAT image is a default image outside the animation.
      if (frames.size() == 1 && frames.front().offset < chunk.offset)
        frames.front().data.push_back(chunk.data);
      imageDataSeen = true;
    } else if (chunk.type == "fdAT") {
      if (chunk.data.size() < 5)
        throw ImportError(At(chunk) + ": length " + std::to_string(chunk.data.size()) +
                          ", expected 5 or more");
      CheckSequence(chunk, sequence);
      if (frames.empty() || !imageDataSeen)
        throw ImportError(At(chunk) + ": frame data before the first fcTL and IDAT");
      frames.back().data.push_back(chunk.data.subspan(4));
    }
  }
  ImportedAnimation animation{canvas.Width(), canvas.Height(), {}};
  if (!declaredFrames) {  // a still PNG: one frame of the whole image
    FrameControl whole;
    whole.rect = {0, 0, header.width, header.height};
    for (const PngChunk& chunk : chunks) {
      if (chunk.type == "IDAT") whole.data.push_back(chunk.data);
    }
    frames.push_back(std::move(whole));
  } else if (frames.size() != *declaredFrames) {
    throw ImportError("acTL gives " + std::to_string(*declaredFrames) + " frames, the file holds " +
                      std::to_string(frames.size()));
  }

  png::PngLimits frameLimits;
  frameLimits.maxWidth = canvas.Width();
  frameLimits.maxHeight = canvas.Height();
  for (std::size_t index = 0; index < frames.size(); ++index) {
    const FrameControl& control = frames[index];
    const std::string where = "frame " + std::to_string(index + 1);
    if (control.data.empty())
      throw ImportError(where + ": no image data (expected IDAT or fdAT after its fcTL)");
    png::DecodedPng decoded;
    try {
      decoded = png::DecodeAnyPng(FramePng(header, shared, control), frameLimits);
    } catch (const quillora::StatusError& error) {
      throw ImportError(where + ": " + error.what());
    }
    // The first frame has no previous canvas to go back to: it is disposed to the background.
    const std::uint8_t dispose =
        index == 0 && control.dispose == kDisposePrevious ? kDisposeBackground : control.dispose;
    std::optional<std::vector<std::uint8_t>> previous;
    if (dispose == kDisposePrevious)
      previous.emplace(canvas.Pixels().begin(), canvas.Pixels().end());
    canvas.Put(control.rect, decoded.rgba, control.blend == kBlendOver);
    canvas.AddFrame(animation, declaredFrames ? DelayMs(control) : 100, limits);
    if (dispose == kDisposeBackground) {
      canvas.Clear(control.rect);
    } else if (previous) {
      std::copy(previous->begin(), previous->end(), canvas.Pixels().begin());
    }
  }
  return animation;
}

}  // namespace quillora::authoring
