// APNG: IHDR, acTL (frame count, passes with 0 for forever), then per frame an fcTL over
// the whole canvas (blend: source, so the frame replaces the canvas; dispose: none) and
// its pixels, in IDAT for the first frame (what viewers without animation show) and in
// fdAT for the rest. A delay of d ms is stored as the reduced fraction d/1000 s, exact.

#include <numeric>
#include <string>

#include "host/export/composer.h"
#include "host/export/encoders.h"
#include "host/export/png_writer.h"

namespace quillora::host {

namespace {

constexpr std::int64_t kMaxFraction = 65'535;  // both parts are 16-bit

std::vector<std::uint8_t> FrameControl(std::uint32_t sequence, const Animation& animation,
                                       const ComposedFrame& frame) {
  const std::int64_t divisor = std::gcd(frame.delayMs, std::int64_t{1000});
  const std::int64_t numerator = frame.delayMs / divisor;
  const std::int64_t denominator = 1000 / divisor;
  if (numerator > kMaxFraction) {
    throw ExportError("APNG: frame " + std::to_string(frame.number) + "'s delay of " +
                      std::to_string(frame.delayMs) + " ms is no fraction of 16-bit parts (" +
                      std::to_string(numerator) + "/" + std::to_string(denominator) + " s)");
  }
  std::vector<std::uint8_t> data;
  AppendBigEndian32(data, sequence);
  AppendBigEndian32(data, animation.canvasWidth);
  AppendBigEndian32(data, animation.canvasHeight);
  AppendBigEndian32(data, 0);  // x offset
  AppendBigEndian32(data, 0);  // y offset
  AppendBigEndian16(data, static_cast<std::uint16_t>(numerator));
  AppendBigEndian16(data, static_cast<std::uint16_t>(denominator));
  data.push_back(0);  // dispose: none
  data.push_back(0);  // blend: source
  return data;
}

}  // namespace

std::vector<std::uint8_t> EncodeApng(const Animation& animation, std::uint32_t loops,
                                     const FrameProgress& progress) {
  PngWriter png;
  png.Header(animation.canvasWidth, animation.canvasHeight);
  std::vector<std::uint8_t> control;
  AppendBigEndian32(control, static_cast<std::uint32_t>(animation.frames.size()));
  AppendBigEndian32(control, loops);
  png.Chunk("acTL", control);

  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    const ComposedFrame frame = ComposeFrame(animation, i);
    png.Chunk("fcTL", FrameControl(sequence++, animation, frame));
    std::vector<std::uint8_t> pixels =
        DeflateScanlines(animation.canvasWidth, animation.canvasHeight, frame.rgba);
    if (i == 0) {
      png.Chunk("IDAT", pixels);
    } else {
      std::vector<std::uint8_t> data;
      data.reserve(pixels.size() + 4);
      AppendBigEndian32(data, sequence++);
      data.insert(data.end(), pixels.begin(), pixels.end());
      png.Chunk("fdAT", data);
    }
    if (progress) progress(i + 1, animation.frames.size());
  }
  png.Chunk("IEND", {});
  return std::move(png).Take();
}

}  // namespace quillora::host
