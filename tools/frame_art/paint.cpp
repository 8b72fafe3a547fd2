#include "tools/frame_art/paint.h"

#include <cmath>
#include <numbers>

namespace quillora::frame_art {

Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void SetColour(cairo_t* cr, Rgb colour, double alpha) {
  cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

void RoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  constexpr double kQuarter = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kQuarter, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kQuarter);
  cairo_arc(cr, x + r, y + h - r, r, kQuarter, 2 * kQuarter);
  cairo_arc(cr, x + r, y + r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr);
}

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

namespace {

// Shapes shaded with a smaller offset are too small for a lit rim to read.
constexpr double kLitRimMinimum = 5;

// Fills the part of the shape that the shape moved by (-offset, -offset) does not cover:
// a rim along the lower right.
void FillRim(cairo_t* cr, const PathFn& path, double offset, Rgb colour) {
  cairo_new_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  path(cr);
  cairo_save(cr);
  cairo_translate(cr, -offset, -offset * 1.2);
  path(cr);
  cairo_restore(cr);
  SetColour(cr, colour);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

struct Point {
  double x;
  double y;
};

Point BezierAt(const Tube& t, double s) {
  const double u = 1 - s;
  const double a = u * u * u;
  const double b = 3 * u * u * s;
  const double c = 3 * u * s * s;
  const double d = s * s * s;
  return {a * t.x0 + b * t.x1 + c * t.x2 + d * t.x3, a * t.y0 + b * t.y1 + c * t.y2 + d * t.y3};
}

Point BezierTangent(const Tube& t, double s) {
  const double u = 1 - s;
  const double a = 3 * u * u;
  const double b = 6 * u * s;
  const double c = 3 * s * s;
  const Point p{a * (t.x1 - t.x0) + b * (t.x2 - t.x1) + c * (t.x3 - t.x2),
                a * (t.y1 - t.y0) + b * (t.y2 - t.y1) + c * (t.y3 - t.y2)};
  const double length = std::hypot(p.x, p.y);
  if (length < 1e-9) return {1, 0};
  return {p.x / length, p.y / length};
}

void CurvePath(cairo_t* cr, const Tube& t, double dx, double dy) {
  cairo_new_path(cr);
  cairo_move_to(cr, t.x0 + dx, t.y0 + dy);
  cairo_curve_to(cr, t.x1 + dx, t.y1 + dy, t.x2 + dx, t.y2 + dy, t.x3 + dx, t.y3 + dy);
}

}  // namespace

void ShadeShape(cairo_t* cr, const PathFn& path, const Material& material, double shadeOffset) {
  cairo_save(cr);
  cairo_new_path(cr);
  path(cr);
  cairo_clip(cr);
  // Flat tones in bands, as cel shading: base, a lit rim along the upper left, a half-shade
  // and a shade rim along the lower right.
  SetColour(cr, material.base);
  cairo_paint(cr);
  if (shadeOffset >= kLitRimMinimum) {
    FillRim(cr, path, -shadeOffset * 0.5, Mix(material.base, material.light, 0.8));
  }
  FillRim(cr, path, shadeOffset, Mix(material.base, material.shade, 0.55));
  FillRim(cr, path, shadeOffset * 0.45, material.shade);
  cairo_restore(cr);
}

void Outline(cairo_t* cr, const PathFn& path, double width) {
  cairo_new_path(cr);
  path(cr);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  SetColour(cr, kOutline);
  cairo_stroke(cr);
}

void PaintShape(cairo_t* cr, const PathFn& path, const Material& material, double shadeOffset) {
  ShadeShape(cr, path, material, shadeOffset);
  Outline(cr, path);
}

void HighlightSpot(cairo_t* cr, double cx, double cy, double rx, double ry, double alpha) {
  // Two flat steps rather than a smooth fade: a soft halo and a bright core.
  EllipsePath(cr, cx, cy, rx, ry);
  cairo_set_source_rgba(cr, 1, 1, 1, alpha * 0.35);
  cairo_fill(cr);
  EllipsePath(cr, cx - rx * 0.12, cy - ry * 0.12, rx * 0.55, ry * 0.5);
  cairo_set_source_rgba(cr, 1, 1, 1, alpha * 0.8);
  cairo_fill(cr);
}

void PaintTube(cairo_t* cr, const Tube& tube, const Material& material, int rings) {
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);

  CurvePath(cr, tube, 0, 0);
  cairo_set_line_width(cr, tube.width + 2 * kOutlineWidth);
  SetColour(cr, kOutline);
  cairo_stroke(cr);

  // The tube's body as a group, so shade and highlight stay inside it.
  cairo_push_group(cr);
  CurvePath(cr, tube, 0, 0);
  cairo_set_line_width(cr, tube.width);
  SetColour(cr, material.base);
  cairo_stroke(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);

  const double w = tube.width;
  CurvePath(cr, tube, w * 0.40, w * 0.36);
  cairo_set_line_width(cr, w * 0.6);
  SetColour(cr, Mix(material.base, material.shade, 0.75));
  cairo_stroke(cr);
  CurvePath(cr, tube, -w * 0.22, -w * 0.24);
  cairo_set_line_width(cr, w * 0.22);
  SetColour(cr, material.light, 0.9);
  cairo_stroke(cr);

  // Rings across the tube, as on a flexible hose.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (int i = 1; i <= rings; ++i) {
    const double s = static_cast<double>(i) / (rings + 1);
    const Point p = BezierAt(tube, s);
    const Point d = BezierTangent(tube, s);
    const Point n{-d.y, d.x};
    cairo_new_path(cr);
    cairo_move_to(cr, p.x - n.x * w, p.y - n.y * w);
    cairo_line_to(cr, p.x + n.x * w, p.y + n.y * w);
    cairo_set_line_width(cr, 1.4);
    SetColour(cr, material.shade, 0.75);
    cairo_stroke(cr);
  }
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace quillora::frame_art
