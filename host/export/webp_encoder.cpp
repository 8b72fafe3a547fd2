// Animated WebP through libwebp's animation encoder: frame i starts at the sum of the
// delays before it (milliseconds, exact), the end timestamp closes the last frame, and
// the loop count is the number of passes (0: forever), as WebP defines it. Lossless
// keeps every pixel, also the colour under transparent ones ("exact").

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "host/export/composer.h"
#include "host/export/encoders.h"

namespace quillora::host {

namespace {

// Lets unique_ptr free the encoder on every way out of EncodeWebp, including the throws in the
// middle of the frame loop.
struct EncoderFree {
  void operator()(WebPAnimEncoder* encoder) const noexcept { WebPAnimEncoderDelete(encoder); }
};

// A picture that frees its pixels when it goes.
class Picture {
 public:
  Picture() {
    if (!WebPPictureInit(&picture_)) throw ExportError("WebP: libwebp version mismatch");
  }
  ~Picture() { WebPPictureFree(&picture_); }
  // A copy would hold the same pixel pointers, and both destructors would free them.
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  WebPPicture* operator->() { return &picture_; }
  WebPPicture* get() { return &picture_; }

 private:
  WebPPicture picture_{};
};

// A negative quality selects lossless; 0 to 100 is the lossy quality itself. In the lossless
// branch the quality field sets how hard libwebp tries, not how the picture looks.
WebPConfig FrameConfig(int quality) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw ExportError("WebP: libwebp version mismatch");
  if (quality < 0) {
    config.lossless = 1;
    config.exact = 1;
    config.quality = 75;  // effort for lossless
    config.method = 4;
  } else {
    config.lossless = 0;
    config.quality = static_cast<float>(quality);
  }
  if (!WebPValidateConfig(&config)) throw ExportError("WebP: settings refused");
  return config;
}

}  // namespace

std::vector<std::uint8_t> EncodeWebp(const Animation& animation, std::uint32_t loops, int quality,
                                     const FrameProgress& progress) {
  if (quality > 100) throw ExportError("WebP: quality " + std::to_string(quality) + " is past 100");
  // The running timestamp below is an int that ends at this total, so checking the sum once up
  // front keeps the additions in the loop from overflowing.
  if (animation.TotalDelayMs() > INT32_MAX) {
    throw ExportError("WebP: one pass lasts " + std::to_string(animation.TotalDelayMs()) +
                      " ms, longer than WebP's timestamps reach");
  }
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) throw ExportError("WebP: libwebp version mismatch");
  // WebP stores the loop count in 16 bits, so 70,000 passes become 65,535, while 0 stays 0 and
  // still means forever.
  options.anim_params.loop_count = static_cast<int>(std::min<std::uint32_t>(loops, 65'535));
  // Keeps the encoder from choosing lossy or lossless frame by frame; the mode set in the config
  // holds for the whole animation.
  options.allow_mixed = 0;
  const int width = static_cast<int>(animation.canvasWidth);
  const int height = static_cast<int>(animation.canvasHeight);
  std::unique_ptr<WebPAnimEncoder, EncoderFree> encoder(
      WebPAnimEncoderNew(width, height, &options));
  if (encoder == nullptr) throw ExportError("WebP: the animation encoder could not start");
  const WebPConfig config = FrameConfig(quality);

  int timestamp = 0;
  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    const ComposedFrame frame = ComposeFrame(animation, i);
    Picture picture;
    // Must be set before the import, which fills either the ARGB or the YUV planes according to
    // this flag.
    picture->use_argb = 1;
    picture->width = width;
    picture->height = height;
    if (!WebPPictureImportRGBA(picture.get(), frame.rgba.data(), width * 4)) {
      throw ExportError("WebP: no memory for frame " + std::to_string(frame.number));
    }
    // The timestamp is the frame's start, and its duration follows from the next one added. Delays
    // of 100, 50 and 200 ms add frames at 0, 100 and 150, and the closing call after the loop
    // passes 350.
    if (!WebPAnimEncoderAdd(encoder.get(), picture.get(), timestamp, &config)) {
      throw ExportError("WebP: frame " + std::to_string(frame.number) + ": " +
                        WebPAnimEncoderGetError(encoder.get()));
    }
    timestamp += static_cast<int>(frame.delayMs);
    if (progress) progress(i + 1, animation.frames.size());
  }
  // A null picture marks the end of the animation; without it the last frame's own delay would not
  // reach the encoder.
  if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)) {
    throw ExportError(std::string("WebP: closing the last frame: ") +
                      WebPAnimEncoderGetError(encoder.get()));
  }
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder.get(), &data)) {
    throw ExportError(std::string("WebP: assembling: ") + WebPAnimEncoderGetError(encoder.get()));
  }
  // The assembled buffer belongs to libwebp's WebPData, so the bytes are copied out before
  // WebPDataClear frees it.
  std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return bytes;
}

}  // namespace quillora::host
