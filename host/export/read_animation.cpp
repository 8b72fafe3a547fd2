/*
 * Turns a plug-in's image set into an Animation that owns its data: the file is opened, its name
 * read, the described canvas checked, and each frame joined to the bitmap its index names. Nothing
 * is returned until the whole pass succeeds. Velmara errors raised inside the try block come out
 * as PluginError with their status kept and the path added, while whatever the calls before it
 * throw passes through unchanged.
 */
#include "host/export/read_animation.h"

#include <string>

#include "host/plugin_contents.h"
#include "host/plugin_error.h"
#include "host/plugin_input.h"
#include "plugin_format/plugin_file.h"

namespace quillora::host {

namespace {

// The sign tests come first, so the casts to unsigned never see a negative number. Both limits are
// inclusive: 16,384 x 4,096 is exactly 67,108,864 pixels and passes, 16,384 x 4,097 does not.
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
// through Velmara as its exports would, without loading or running the file; the
// description as Velmara checks it.
Animation ReadAnimation(const std::filesystem::path& pluginPath) {
  const plugin_format::PluginFile file = ReadPluginInput(pluginPath);
  Animation animation;
  animation.name = ReadPluginName(file);
  const Velmara::ImageSet imageSet = OpenImageSet(file);
  try {
    const Velmara::Animation described = imageSet.Animation();
    // Has to come before the narrowing casts below, which would hide a negative or oversized side.
    CheckCanvas(described.maxSizeW, described.maxSizeH);
    animation.version = imageSet.FindString(VELMARA_KEY_VERSION).value_or("");
    animation.canvasWidth = static_cast<std::uint32_t>(described.maxSizeW);
    animation.canvasHeight = static_cast<std::uint32_t>(described.maxSizeH);
    const Velmara::Bitmaps bitmaps = *imageSet.FindBitmaps(VELMARA_KEY_BITMAPS);
    animation.frames.reserve(described.frameCount);
    for (Velmara::FrameSpec& frameSpec : imageSet.Frames()) {
      // If two frames name the same bitmap, each gets its own copy of the pixels and PNG bytes.
      const Velmara::Bitmap bitmap = bitmaps.At(frameSpec.bitmapIndex);
      animation.frames.push_back({frameSpec.frame,
                                  std::move(frameSpec.image),
                                  frameSpec.x,
                                  frameSpec.y,
                                  frameSpec.delay,
                                  bitmap.width,
                                  bitmap.height,
                                  {bitmap.rgba.begin(), bitmap.rgba.end()},
                                  {bitmap.png.begin(), bitmap.png.end()}});
    }
  } catch (const Velmara::Error& error) {
    throw PluginError(error.Status(),
                      "plug-in \"" + pluginPath.string() + "\": image set: " + error.what());
  }
  return animation;
}

}  // namespace quillora::host
