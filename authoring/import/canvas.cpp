/*
 * Composes animation frames on one RGBA canvas and turns its state into stored PNG frames within
 * the import limits. An importer builds a Canvas, draws with Put or through Pixels, takes a
 * snapshot with AddFrame, and then clears or restores the area for the next frame. Clear and Put
 * index pixels straight from the rectangle, so it must have passed CheckInside or been clipped
 * beforehand.
 */
#include "authoring/import/canvas.h"

#include <algorithm>

#include "png/frame_convert.h"
#include "png/frame_png.h"
#include "velmara/velmara.h"

namespace quillora::authoring {
namespace {

// outAlpha is part of the divisor and must not be 0. Put calls this only for source alphas of 1 to
// 254, which keeps it at 1 or more.
std::uint8_t Over(std::uint32_t source, std::uint32_t sourceAlpha, std::uint32_t target,
                  std::uint32_t targetAlpha, std::uint32_t outAlpha) {
  // Straight alpha: (s * sa + t * ta * (1 - sa)) / out, in units of 255, rounded.
  const std::uint32_t weighted =
      source * sourceAlpha * 255 + target * targetAlpha * (255 - sourceAlpha);
  return static_cast<std::uint8_t>((weighted + outAlpha * 255 / 2) / (outAlpha * 255));
}

}  // namespace

ImportLimits DefaultImportLimits() {
  return {VELMARA_DEFAULT_MAX_WIDTH, VELMARA_DEFAULT_MAX_HEIGHT, VELMARA_DEFAULT_MAX_BITMAPS,
          VELMARA_DEFAULT_MEMORY_BUDGET};
}

void CheckCanvasSize(std::uint32_t width, std::uint32_t height, const ImportLimits& limits) {
  if (width == 0 || height == 0 || width > limits.maxWidth || height > limits.maxHeight) {
    throw ImportError("canvas " + std::to_string(width) + " x " + std::to_string(height) +
                      ", expected 1 x 1 to " + std::to_string(limits.maxWidth) + " x " +
                      std::to_string(limits.maxHeight));
  }
}

void CheckPixelBytes(std::uint64_t frames, std::uint32_t width, std::uint32_t height,
                     const ImportLimits& limits) {
  // Widened to 64 bits before multiplying, so two 32-bit sizes cannot overflow. With a limit of
  // 4,000 bytes and a 10 x 10 canvas, 4,000 / 4 / 100 allows 10 frames and the 11th throws.
  const std::uint64_t pixelsEach = std::uint64_t{width} * height;
  // Divides instead of multiplying, so no count can overflow.
  if (pixelsEach != 0 && frames > limits.maxPixelBytes / 4 / pixelsEach) {
    throw ImportError(std::to_string(frames) + " frames of " + std::to_string(width) + " x " +
                      std::to_string(height) + " need more than the " +
                      std::to_string(limits.maxPixelBytes) +
                      " bytes of RGBA pixels a plug-in may decode");
  }
}

void AppendFrame(ImportedAnimation& animation, std::span<const std::uint8_t> rgba,
                 std::uint32_t delayMs, const ImportLimits& limits) {
  if (animation.frames.size() >= limits.maxFrames) {
    throw ImportError("more than " + std::to_string(limits.maxFrames) +
                      " frames, the most a plug-in may carry");
  }
  // Counts the frame about to be added, and runs before the pixels are copied or encoded.
  CheckPixelBytes(animation.frames.size() + 1, animation.width, animation.height, limits);
  // Works on a copy because AddFrame passes the live canvas, which later frames still build on.
  std::vector<std::uint8_t> cleared(rgba.begin(), rgba.end());
  png::ClearTransparentPixels(cleared);
  animation.frames.push_back(
      {png::WriteFramePng(cleared, animation.width, animation.height), delayMs});
}

Canvas::Canvas(std::uint32_t width, std::uint32_t height, const ImportLimits& limits)
    : width_(width), height_(height) {
  // Comes before the allocation, so a size over the limits throws without reserving any pixels.
  CheckCanvasSize(width, height, limits);
  pixels_.assign(std::size_t{width} * height * 4, 0);
}

void Canvas::CheckInside(const Rect& rect, const std::string& what) const {
  // Compares with what is left of the canvas, since x + width could wrap in 32 bits. Testing
  // rect.x > width_ first keeps the subtraction from going below zero. On a canvas 100 wide, x =
  // 90 accepts a width of 10 but not 11.
  if (rect.width == 0 || rect.height == 0 || rect.x > width_ || rect.width > width_ - rect.x ||
      rect.y > height_ || rect.height > height_ - rect.y) {
    throw ImportError(what + ": " + std::to_string(rect.width) + " x " +
                      std::to_string(rect.height) + " at (" + std::to_string(rect.x) + ", " +
                      std::to_string(rect.y) + "), expected a non-empty area within the " +
                      std::to_string(width_) + " x " + std::to_string(height_) + " canvas");
  }
}

void Canvas::Clear(const Rect& rect) {
  for (std::uint32_t row = 0; row < rect.height; ++row) {
    auto* first = pixels_.data() + (std::size_t{rect.y + row} * width_ + rect.x) * 4;
    std::fill(first, first + std::size_t{rect.width} * 4, std::uint8_t{0});
  }
}

void Canvas::Put(const Rect& rect, std::span<const std::uint8_t> rgba, bool over) {
  for (std::uint32_t row = 0; row < rect.height; ++row) {
    // The source rows are packed to the rectangle's width and the target rows to the canvas width,
    // so both pointers are worked out afresh for each row.
    const std::uint8_t* source = rgba.data() + std::size_t{row} * rect.width * 4;
    std::uint8_t* target = pixels_.data() + (std::size_t{rect.y + row} * width_ + rect.x) * 4;
    for (std::uint32_t column = 0; column < rect.width; ++column, source += 4, target += 4) {
      const std::uint32_t sourceAlpha = source[3];
      // Replacing copies alpha as well, so a transparent source pixel erases what was there. When
      // composing over, an opaque pixel is a plain copy and a fully transparent one leaves the
      // target alone.
      if (!over || sourceAlpha == 255) {
        std::copy(source, source + 4, target);
      } else if (sourceAlpha != 0) {
        const std::uint32_t targetAlpha = target[3];
        const std::uint32_t outAlpha =
            sourceAlpha + (targetAlpha * (255 - sourceAlpha) + 127) / 255;
        for (int c = 0; c < 3; ++c)
          target[c] = Over(source[c], sourceAlpha, target[c], targetAlpha, outAlpha);
        target[3] = static_cast<std::uint8_t>(outAlpha);
      }
    }
  }
}

void Canvas::AddFrame(ImportedAnimation& animation, std::uint32_t delayMs,
                      const ImportLimits& limits) const {
  // The canvas is left unchanged, so the caller can dispose of the frame afterwards. The animation
  // must have the canvas's size, because AppendFrame takes the dimensions from it.
  AppendFrame(animation, pixels_, delayMs, limits);
}

}  // namespace quillora::authoring
