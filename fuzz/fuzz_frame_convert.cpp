// The frame converter on arbitrary bytes, at the size the file's IHDR states (when small).
// A finding is anything but a StatusError, a result that is not in the stored form, a
// kept file that is not the input, or stored pixels other than the decoded ones with
// transparent pixels cleared. Chunk CRCs are made right first (png_crc_fix.h).

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/status_error.h"
#include "fuzz/finding.h"
#include "fuzz/png_crc_fix.h"
#include "png/frame_convert.h"
#include "png/png_decode.h"

namespace {

using quillora::fuzz::Finding;
namespace png = quillora::png;

constexpr png::PngLimits kLimits{.maxWidth = 256, .maxHeight = 256};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::byte> fixed = quillora::fuzz::WithChunkCrcsFixed(data, size);
  const std::span<const std::byte> png(fixed);
  // The size the converter is asked for: the file's own, so that most inputs get past it.
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  if (size >= 24) {
    width = (std::uint32_t{data[16]} << 24) | (std::uint32_t{data[17]} << 16) |
            (std::uint32_t{data[18]} << 8) | data[19];
    height = (std::uint32_t{data[20]} << 24) | (std::uint32_t{data[21]} << 16) |
             (std::uint32_t{data[22]} << 8) | data[23];
  }
  png::FrameConversion conversion;
  try {
    conversion = png::ConvertToFramePng(png, width, height, kLimits);
  } catch (const quillora::StatusError&) {
    return 0;
  }
  try {
    png::CheckFramePng(conversion.png, width, height);
  } catch (const quillora::StatusError&) {
    Finding("the converter wrote a file that is not in the stored form");
  }
  if (conversion.change.empty() &&
      !std::equal(png.begin(), png.end(), conversion.png.begin(), conversion.png.end())) {
    Finding("a file reported as kept is not the input");
  }
  png::DecodedPng source = png::DecodeAnyPng(png, kLimits);
  png::ClearTransparentPixels(source.rgba);
  if (png::DecodeAnyPng(conversion.png, kLimits).rgba != source.rgba) {
    Finding("the stored form holds other pixels than the file converted");
  }
  return 0;
}
