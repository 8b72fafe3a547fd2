// Animated (or still) WebP through libwebp: the demuxer reads the canvas size and frame
// count, checked against the limits before the animation decoder allocates its canvas;
// the decoder composes each frame (blending, disposal) on the full canvas.

#include <memory>

#include <webp/demux.h>

#include "authoring/import/canvas.h"

namespace quillora::authoring {
namespace {

struct DemuxDelete {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct DecoderDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

}  // namespace

ImportedAnimation ImportWebp(std::span<const std::byte> file, const ImportLimits& limits) {
  const WebPData data{reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
  {
    const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
    if (!demux)
      throw ImportError("not a readable WebP file (its RIFF chunks are damaged or cut short)");
    const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    CheckCanvasSize(width, height, limits);
    const std::uint32_t frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    if (frames == 0) throw ImportError("the WebP file holds no frame");
    if (frames > limits.maxFrames) {
      throw ImportError(std::to_string(frames) + " frames, more than the " +
                        std::to_string(limits.maxFrames) + " a plug-in may carry");
    }
    CheckPixelBytes(frames, width, height, limits);
  }

  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options))
    throw ImportError("libwebp's animation decoder does not match its header");
  options.color_mode = MODE_RGBA;  // straight alpha
  options.use_threads = 0;
  const std::unique_ptr<WebPAnimDecoder, DecoderDelete> decoder(
      WebPAnimDecoderNew(&data, &options));
  if (!decoder) throw ImportError("the WebP file cannot be decoded as an animation");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info))
    throw ImportError("the WebP file's animation header is damaged");

  ImportedAnimation animation{info.canvas_width, info.canvas_height, {}};
  const std::size_t canvasBytes = std::size_t{info.canvas_width} * info.canvas_height * 4;
  int previousEnd = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    std::uint8_t* pixels = nullptr;
    int end = 0;  // the time the frame stops showing, in ms from the start
    if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &end)) {
      throw ImportError("frame " + std::to_string(animation.frames.size() + 1) +
                        " cannot be decoded");
    }
    const int delay = end > previousEnd ? end - previousEnd : 0;
    previousEnd = end;
    // Browsers show frames of 10 ms or less (a still image has 0) for 100 ms.
    const auto delayMs = static_cast<std::uint32_t>(delay <= 10 ? 100 : delay);
    AppendFrame(animation, std::span<const std::uint8_t>(pixels, canvasBytes), delayMs, limits);
  }
  if (animation.frames.empty()) throw ImportError("the WebP file holds no frame");
  return animation;
}

}  // namespace quillora::authoring
