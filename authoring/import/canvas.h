#pragma once
// The full canvas that animation frames are composed on, with the disposal and blending
// steps that GIF and APNG share. Straight-alpha RGBA, rows top-down.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "authoring/import/imported_animation.h"

namespace quillora::authoring {

struct Rect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Canvas {
 public:
  // Checks the size against the limits; all pixels start fully transparent.
  Canvas(std::uint32_t width, std::uint32_t height, const ImportLimits& limits);

  [[nodiscard]] std::uint32_t Width() const { return width_; }
  [[nodiscard]] std::uint32_t Height() const { return height_; }
  [[nodiscard]] std::span<std::uint8_t> Pixels() { return pixels_; }
  [[nodiscard]] std::span<const std::uint8_t> Pixels() const { return pixels_; }

  // Throws ImportError naming what unless the rectangle lies within the canvas.
  void CheckInside(const Rect& rect, const std::string& what) const;

  void Clear(const Rect& rect);  // to fully transparent
  // Puts a rectangle of RGBA pixels (rect.width * rect.height * 4 bytes) on the canvas:
  // replacing what is there, or composed over it ("over" with straight alpha).
  void Put(const Rect& rect, std::span<const std::uint8_t> rgba, bool over);

  // Appends the canvas as it stands to the animation (AppendFrame).
  void AddFrame(ImportedAnimation& animation, std::uint32_t delayMs,
                const ImportLimits& limits) const;

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> pixels_;
};

// Appends a whole-canvas frame (animation.width * animation.height RGBA pixels) in the
// stored frame form. Throws ImportError once the animation has as many frames as the
// limits allow.
void AppendFrame(ImportedAnimation& animation, std::span<const std::uint8_t> rgba,
                 std::uint32_t delayMs, const ImportLimits& limits);

// Throws ImportError when that many frames of width x height would need more RGBA bytes
// than limits.maxPixelBytes.
void CheckPixelBytes(std::uint64_t frames, std::uint32_t width, std::uint32_t height,
                     const ImportLimits& limits);

// Throws ImportError unless the canvas size is within the limits.
void CheckCanvasSize(std::uint32_t width, std::uint32_t height, const ImportLimits& limits);

}  // namespace quillora::authoring
