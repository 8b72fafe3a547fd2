#include "host/export/read_animation.h"

#include <string>

#include "host/animation_config.h"
#include "host/image_set_reader.h"
#include "host/plugin_contents.h"
#include "host/plugin_file.h"
#include "host/plugin_error.h"

namespace quillora::host {

namespace {

void CheckCanvas(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxCanvasPixels) {
    throw PluginError("config: a canvas of " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels is past the limit of " +
                      std::to_string(kMaxCanvasSide) + " a side and " +
                      std::to_string(kMaxCanvasPixels) + " pixels in all");
  }
}

}  // namespace

// The one place that knows where the image set comes from: the file's bytes, decoded
// through Velmara as its exports would, without loading or running the file.
Animation ReadAnimation(const std::filesystem::path& pluginPath) {
  const PluginFile file = ReadPluginFile(pluginPath);
  Animation animation;
  animation.name = ReadPluginName(file);
  const ImageSetHandle handle = OpenImageSet(file);
  const ImageSetView imageSet = ReadImageSet(handle);
  const AnimationConfig config = ParseAnimationConfig(imageSet.config);
  CheckCanvas(config.MaxSize_W, config.MaxSize_H);
  animation.version = std::string(imageSet.version);
  animation.canvasWidth = static_cast<std::uint32_t>(config.MaxSize_W);
  animation.canvasHeight = static_cast<std::uint32_t>(config.MaxSize_H);
  animation.frames.reserve(config.Frames.size());
  for (std::size_t i = 0; i < config.Frames.size(); ++i) {
    const FrameSpec& spec = config.Frames[i];
    const BitmapView* bitmap = imageSet.FindBitmap(spec.Image);
    if (bitmap == nullptr) {
      throw PluginError("config: Frames[" + std::to_string(i) + "] (frame " +
                        std::to_string(spec.Frame) + ") names image \"" + spec.Image +
                        "\", which is not among the bitmaps");
    }
    animation.frames.push_back({spec.Frame, spec.Image, spec.X, spec.Y, spec.Delay,
                                bitmap->width, bitmap->height,
                                {bitmap->rgba.begin(), bitmap->rgba.end()},
                                {bitmap->png.begin(), bitmap->png.end()}});
  }
  return animation;
}

}  // namespace quillora::host
