#pragma once
// Small drawing vocabulary over Cairo for the frame art: colours, path builders, and the
// cartoon treatment of a shape (base fill, shade, highlight, outline).

#include <functional>

#include <cairo.h>

namespace quillora::frame_art {

struct Rgb {
  double r = 0;
  double g = 0;
  double b = 0;
};

// 0x112233 -> {0x11, 0x22, 0x33} / 255.
[[nodiscard]] constexpr Rgb Hex(unsigned value) {
  return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

[[nodiscard]] Rgb Mix(Rgb a, Rgb b, double t);

// Three tones of one surface under a light from the upper left.
struct Material {
  Rgb light;
  Rgb base;
  Rgb shade;
};

inline constexpr Rgb kOutline = Hex(0x1F2235);
inline constexpr double kOutlineWidth = 3.0;

using PathFn = std::function<void(cairo_t*)>;

void SetColour(cairo_t* cr, Rgb colour, double alpha = 1.0);

void RoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r);
void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry);

// Fills the shape in its material, cel-shaded in flat bands: the base tone, a lit rim along
// the upper left, and two shade rims along the lower right (each the shape minus itself
// moved towards the light, so rims follow the outline). Does not outline.
void ShadeShape(cairo_t* cr, const PathFn& path, const Material& material, double shadeOffset);

// Outlines the current shape in the outline colour.
void Outline(cairo_t* cr, const PathFn& path, double width = kOutlineWidth);

// ShadeShape then Outline.
void PaintShape(cairo_t* cr, const PathFn& path, const Material& material, double shadeOffset);

// A highlight spot in white: a soft halo with a bright core. Callers clip it to its shape.
void HighlightSpot(cairo_t* cr, double cx, double cy, double rx, double ry, double alpha);

// A flexible tube along a cubic curve: outline, base, a shade stroke along its lower side
// and a narrow highlight stroke along its upper side, with rings across it.
struct Tube {
  double x0, y0, x1, y1, x2, y2, x3, y3;
  double width;
};
void PaintTube(cairo_t* cr, const Tube& tube, const Material& material, int rings);

}  // namespace quillora::frame_art
