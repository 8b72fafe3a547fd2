/*
 * Draws a posed figure with Cairo, builds a soft-edged elliptical shadow by sampling, and blends
 * the two into straight-alpha RGBA. RenderFigure produces the premultiplied layer that Compose
 * lays over a shadow from MakeShadow. FitShadow runs that same blend for one width after another
 * and lets CountShadowCore judge the result, so the core is counted as it shows around the figure.
 * Layers, coverage and output share one pixel index, y * kFrameSize + x, and have to keep the same
 * size.
 */
#include "tools/frame_art/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <cairo.h>

namespace quillora::frame_art {
namespace {

constexpr double kShadowCentreX = 147.3;  // a little to the right, away from the light
constexpr double kShadowCentreY = 284.5;
// The full ellipse would reach from 272.1 to 296.9, so the cuts at 273 and 295.5 both fall inside
// it and leave flat edges.
constexpr double kShadowHalfHeight = 12.4;
constexpr double kShadowTop = kShadowTopRow;              // cut flat along the top of row 273
constexpr double kShadowBottom = kShadowFringeRow + 0.5;  // and halfway through row 295
constexpr int kSamples = 16;                              // per axis, per pixel

struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Clamped before the cast, so a result slightly out of range cannot wrap to the other end.
std::uint8_t RoundByte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

Layer RenderFigure(const Pose& pose) {
  const std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kFrameSize, kFrameSize));
  // Cairo reports failure through the surface's status; it returns an error surface instead of
  // null.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot create a drawing surface");
  }
  {
    const std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GOOD);
    DrawFigure(cr.get(), pose);
    // Errors in a Cairo context stick, so one check after drawing catches a failure in any earlier
    // call on it.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
      throw std::runtime_error(std::string("drawing failed: ") +
                               cairo_status_to_string(cairo_status(cr.get())));
    }
  }
  // Cairo requires a flush before its pixel memory is read directly.
  cairo_surface_flush(surface.get());

  // Cairo's ARGB32 is a native-endian 32-bit word per pixel, premultiplied.
  Layer layer;
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < kFrameSize; ++y) {
    for (int x = 0; x < kFrameSize; ++x) {
      std::uint32_t word = 0;
      // Rows are stride bytes apart, which may exceed 4 * width. The word 0x80402010 gives red
      // 0x40, green 0x20, blue 0x10 and alpha 0x80 on either byte order.
      std::memcpy(&word, data + y * stride + x * 4, 4);
      std::uint8_t* out = &layer.rgba[(y * kFrameSize + x) * 4];
      out[0] = static_cast<std::uint8_t>(word >> 16);
      out[1] = static_cast<std::uint8_t>(word >> 8);
      out[2] = static_cast<std::uint8_t>(word);
      out[3] = static_cast<std::uint8_t>(word >> 24);
    }
  }
  return layer;
}

// halfWidth must be above zero, as it is a divisor. Pixels outside the scanned box keep coverage
// 0.
Shadow MakeShadow(double halfWidth) {
  Shadow shadow;
  for (int y = kShadowTopRow; y <= kShadowFringeRow; ++y) {
    // One spare column on each side of the ellipse, kept within the frame: a half width of 20
    // scans columns 126 to 168.
    const int left = std::max(0, static_cast<int>(kShadowCentreX - halfWidth) - 1);
    const int right = std::min(kFrameSize - 1, static_cast<int>(kShadowCentreX + halfWidth) + 1);
    for (int x = left; x <= right; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        const double py = y + (sy + 0.5) / kSamples;
        // In row 295 only the upper 8 of 16 sample rows pass, so coverage there is at most 0.5 and
        // no pixel of that row joins the core.
        if (py < kShadowTop || py > kShadowBottom) continue;
        const double ny = (py - kShadowCentreY) / kShadowHalfHeight;
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = x + (sx + 0.5) / kSamples;
          const double nx = (px - kShadowCentreX) / halfWidth;
          if (nx * nx + ny * ny <= 1) ++inside;
        }
      }
      // All 256 samples inside give exactly 1.0, which Compose relies on to recognise the core.
      shadow.coverage[y * kFrameSize + x] = static_cast<float>(inside) / (kSamples * kSamples);
    }
  }
  return shadow;
}

std::vector<std::uint8_t> Compose(const Layer& figure, const Shadow& shadow) {
  std::vector<std::uint8_t> out(figure.rgba.size());
  for (int i = 0; i < kFrameSize * kFrameSize; ++i) {
    const std::uint8_t* f = &figure.rgba[i * 4];
    std::uint8_t* o = &out[i * 4];
    // With 255 of 256 samples the share rounds to 127, and the cap lowers it to 126.
    const float coverage = shadow.coverage[i];
    // The shadow's own alpha: exact in its core, a share of it along the edge (below the
    // core's alpha, so edge pixels never pass for core ones).
    const double shadowAlpha =
        coverage >= 1.0f ? kShadowAlpha
                         : std::min<double>(kShadowAlpha - 1, std::round(kShadowAlpha * coverage));
    // Besides keeping the shadow's exact bytes, this branch means that alpha is above zero in the
    // division below.
    if (f[3] == 0) {
      if (shadowAlpha > 0) {
        o[0] = o[1] = o[2] = kShadowGrey;
        o[3] = static_cast<std::uint8_t>(shadowAlpha);
      }
      continue;  // otherwise stays (0, 0, 0, 0)
    }
    const double fa = f[3] / 255.0;
    // The shadow counts only as far as the figure lets it through. White at figure alpha 128 over
    // the core gives alpha 191 and grey 187.
    const double sa = shadowAlpha / 255.0 * (1 - fa);
    const double alpha = fa + sa;
    for (int c = 0; c < 3; ++c) {
      const double premultiplied = f[c] / 255.0 + kShadowGrey / 255.0 * sa;
      o[c] = RoundByte(premultiplied / alpha * 255.0);
    }
    o[3] = RoundByte(alpha * 255.0);
  }
  return out;
}

std::size_t CountShadowCore(const std::vector<std::uint8_t>& rgba) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (rgba[i] == kShadowGrey && rgba[i + 1] == kShadowGrey && rgba[i + 2] == kShadowGrey &&
        rgba[i + 3] == kShadowAlpha) {
      ++count;
    }
  }
  return count;
}

Shadow FitShadow(const Layer& figure) {
  // The visible core grows with the width: step coarsely past the target, then finely
  // through the last coarse step and take the first exact fit.
  const auto countAt = [&](double halfWidth) {
    // Counted after blending, because the figure's feet hide part of the core.
    return CountShadowCore(Compose(figure, MakeShadow(halfWidth)));
  };
  constexpr double kCoarse = 0.25;
  constexpr double kFine = 0.002;
  double halfWidth = 20;
  // Stops at the first width that reaches or passes the target, so the step before it was still
  // short, unless the starting width already sufficed.
  while (countAt(halfWidth) < kShadowCorePixels) {
    halfWidth += kCoarse;
    if (halfWidth > 140) throw std::runtime_error("the shadow never reaches its core size");
  }
  // 125 steps, tried with both ends included: a coarse stop at 60.25 searches from 60.00 to 60.25.
  const int steps = static_cast<int>(kCoarse / kFine);
  for (int i = 0; i <= steps; ++i) {
    const double w = halfWidth - kCoarse + i * kFine;
    if (countAt(w) == kShadowCorePixels) return MakeShadow(w);
  }
  // The count moves in whole pixels and can jump over the target between two fine steps.
  throw std::runtime_error("no shadow width leaves exactly " + std::to_string(kShadowCorePixels) +
                           " core pixels visible");
}

}  // namespace quillora::frame_art
