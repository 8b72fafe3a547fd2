// GIF89a through giflib. Each frame covers the whole canvas with a local colour table of
// its own: index 0 is transparent, indices 1..255 come from median cut over the frame's
// visible pixels. GIF has no partial transparency, so alpha is ordered-dithered (4 x 4
// Bayer): a pixel of alpha a shows in about a/255 of the places, which keeps a
// half-transparent shadow half there, while opaque pixels always show and transparent
// ones never do. Frames are disposed to the background, so the next one starts clear.
//
// Delays: centiseconds, rounded cumulatively. Loops: no NETSCAPE2.0 block for one pass;
// otherwise its count is the number of repeats after the first pass (0: forever), as
// browsers read it.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "host/export/composer.h"
#include "host/export/delay_rounding.h"
#include "host/export/encoders.h"
#include "host/export/palette_quantiser.h"

namespace quillora::host {

namespace {

constexpr std::int64_t kMaxDelayCentiseconds = 65'535;
constexpr int kTransparentIndex = 0;
constexpr std::array<std::array<int, 4>, 4> kBayer = {
    {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

bool Shows(std::uint8_t alpha, std::size_t x, std::size_t y) {
  // Threshold (rank + 0.5) / 16 of full alpha: 255 always passes, 0 never.
  return alpha * 32 > (kBayer[y % 4][x % 4] * 2 + 1) * 255;
}

int Collect(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

struct GifClose {
  void operator()(GifFileType* gif) const noexcept { EGifCloseFile(gif, nullptr); }
};
struct MapFree {
  void operator()(ColorMapObject* map) const noexcept { GifFreeMapObject(map); }
};

void Check(int result, GifFileType* gif, const std::string& what) {
  if (result != GIF_OK) {
    throw ExportError("GIF: " + what + ": " + GifErrorString(gif->Error));
  }
}

// The frame as palette indices with its colour table.
std::pair<std::vector<GifByteType>, std::unique_ptr<ColorMapObject, MapFree>> Indexed(
    const ComposedFrame& frame, std::uint32_t width) {
  const std::size_t pixelCount = frame.rgba.size() / 4;
  std::vector<bool> shown(pixelCount);
  std::vector<Rgb> visible;
  for (std::size_t i = 0; i < pixelCount; ++i) {
    const std::uint8_t* p = &frame.rgba[i * 4];
    shown[i] = Shows(p[3], i % width, i / width);
    if (shown[i]) visible.push_back({p[0], p[1], p[2]});
  }
  const QuantisedPicture picture = MedianCut(visible, 255);
  std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(256, nullptr));
  if (map == nullptr) throw ExportError("GIF: no memory for a colour table");
  map->Colors[kTransparentIndex] = {0, 0, 0};
  for (std::size_t i = 0; i < picture.palette.size(); ++i) {
    map->Colors[i + 1] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]};
  }
  for (std::size_t i = picture.palette.size() + 1; i < 256; ++i) map->Colors[i] = {0, 0, 0};
  std::vector<GifByteType> indices(pixelCount, kTransparentIndex);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pixelCount; ++i) {
    if (shown[i]) indices[i] = static_cast<GifByteType>(picture.indices[next++] + 1);
  }
  return {std::move(indices), std::move(map)};
}

void PutLoopBlock(GifFileType* gif, std::uint32_t loops) {
  if (loops == 1) return;
  const std::uint32_t repeats = loops == 0 ? 0 : std::min<std::uint32_t>(loops - 1, 65'535);
  const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const GifByteType count[] = {1, static_cast<GifByteType>(repeats & 0xFF),
                               static_cast<GifByteType>(repeats >> 8)};
  Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), gif, "loop block");
  Check(EGifPutExtensionBlock(gif, sizeof application, application), gif, "loop block");
  Check(EGifPutExtensionBlock(gif, sizeof count, count), gif, "loop block");
  Check(EGifPutExtensionTrailer(gif), gif, "loop block");
}

}  // namespace

std::vector<std::uint8_t> EncodeGif(const Animation& animation, std::uint32_t loops,
                                    const FrameProgress& progress) {
  const std::vector<std::int64_t> delaysMs = animation.DelaysMs();
  const std::vector<std::int64_t> centiseconds = CumulativelyRounded(delaysMs, 10);
  for (std::size_t i = 0; i < centiseconds.size(); ++i) {
    if (centiseconds[i] > kMaxDelayCentiseconds) {
      throw ExportError("GIF: frame " + std::to_string(animation.frames[i].number) +
                        " is shown for " + std::to_string(delaysMs[i]) +
                        " ms, longer than a GIF frame can be (655,350 ms)");
    }
  }

  std::vector<std::uint8_t> bytes;
  int error = 0;
  std::unique_ptr<GifFileType, GifClose> gif(EGifOpen(&bytes, Collect, &error));
  if (gif == nullptr) throw ExportError(std::string("GIF: ") + GifErrorString(error));
  EGifSetGifVersion(gif.get(), true);
  const int width = static_cast<int>(animation.canvasWidth);
  const int height = static_cast<int>(animation.canvasHeight);
  Check(EGifPutScreenDesc(gif.get(), width, height, 8, 0, nullptr), gif.get(), "screen");
  PutLoopBlock(gif.get(), loops);

  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    const ComposedFrame frame = ComposeFrame(animation, i);
    auto [indices, map] = Indexed(frame, animation.canvasWidth);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_BACKGROUND;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(centiseconds[i]);
    control.TransparentColor = kTransparentIndex;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    const std::string where = "frame " + std::to_string(frame.number);
    Check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension),
          gif.get(), where);
    Check(EGifPutImageDesc(gif.get(), 0, 0, width, height, false, map.get()), gif.get(), where);
    for (int y = 0; y < height; ++y) {
      Check(EGifPutLine(gif.get(), indices.data() + static_cast<std::size_t>(y) * width, width),
            gif.get(), where);
    }
    if (progress) progress(i + 1, animation.frames.size());
  }
  GifFileType* open = gif.release();
  if (EGifCloseFile(open, &error) != GIF_OK) {
    throw ExportError(std::string("GIF: closing the file: ") + GifErrorString(error));
  }
  return bytes;
}

}  // namespace quillora::host
