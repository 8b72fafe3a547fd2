// The sheet export: one PNG with the frames in a grid (as close to square as the count
// allows), in showing order left to right and top to bottom, each above a label with its
// number and delay. The labels are drawn with Cairo on an opaque white sheet; the frames
// are then copied in pixel for pixel, so the cells hold exactly the composed canvases,
// transparency and all.

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>

#include "host/export/composer.h"
#include "host/export/encoders.h"
#include "host/export/png_writer.h"

namespace quillora::host {

namespace {

constexpr std::int64_t kGap = 8;
constexpr std::int64_t kLabelHeight = 20;
constexpr std::int64_t kMaxSheetSide = 16'384;

struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct ContextFree {
  void operator()(cairo_t* context) const noexcept { cairo_destroy(context); }
};

struct Grid {
  std::int64_t columns = 1;
  std::int64_t rows = 1;
  std::int64_t cellWidth = 0;   // frame and gap
  std::int64_t cellHeight = 0;  // frame, label and gap
  std::int64_t width = 0;
  std::int64_t height = 0;
};

Grid Layout(const Animation& animation) {
  Grid grid;
  const auto count = static_cast<std::int64_t>(animation.frames.size());
  grid.columns =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(std::sqrt(double(count)))));
  grid.rows = (count + grid.columns - 1) / grid.columns;
  grid.cellWidth = animation.canvasWidth + kGap;
  grid.cellHeight = animation.canvasHeight + kLabelHeight + kGap;
  grid.width = kGap + grid.columns * grid.cellWidth;
  grid.height = kGap + grid.rows * grid.cellHeight;
  if (grid.width > kMaxSheetSide || grid.height > kMaxSheetSide) {
    throw ExportError("sheet: " + std::to_string(count) + " frames of " +
                      std::to_string(animation.canvasWidth) + " x " +
                      std::to_string(animation.canvasHeight) + " make a sheet of " +
                      std::to_string(grid.width) + " x " + std::to_string(grid.height) +
                      " pixels, past " + std::to_string(kMaxSheetSide) + " a side");
  }
  return grid;
}

// The labels on white, as straight RGBA.
std::vector<std::uint8_t> DrawLabels(const Animation& animation, const Grid& grid) {
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(grid.width), static_cast<int>(grid.height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw ExportError("sheet: Cairo could not make the surface");
  }
  std::unique_ptr<cairo_t, ContextFree> cairo(cairo_create(surface.get()));
  cairo_set_source_rgb(cairo.get(), 1, 1, 1);
  cairo_paint(cairo.get());
  cairo_select_font_face(cairo.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo.get(), 13);
  cairo_set_source_rgb(cairo.get(), 0.1, 0.1, 0.1);
  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    const AnimationFrame& frame = animation.frames[i];
    const auto left = double(kGap + std::int64_t(i) % grid.columns * grid.cellWidth);
    const auto top =
        double(kGap + std::int64_t(i) / grid.columns * grid.cellHeight + animation.canvasHeight);
    const std::string label =
        "#" + std::to_string(frame.number) + "  " + std::to_string(frame.delayMs) + " ms";
    cairo_save(cairo.get());
    cairo_rectangle(cairo.get(), left, top, double(animation.canvasWidth), double(kLabelHeight));
    cairo_clip(cairo.get());
    cairo_move_to(cairo.get(), left + 2, top + 15);
    cairo_show_text(cairo.get(), label.c_str());
    cairo_restore(cairo.get());
  }
  cairo_surface_flush(surface.get());
  if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS) {
    throw ExportError(std::string("sheet: Cairo: ") +
                      cairo_status_to_string(cairo_status(cairo.get())));
  }

  // Cairo keeps premultiplied ARGB in native-endian 32-bit words.
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(grid.width * grid.height * 4));
  for (std::int64_t y = 0; y < grid.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (std::int64_t x = 0; x < grid.width; ++x) {
      const std::uint32_t argb = row[x];
      const std::uint32_t alpha = argb >> 24;
      std::uint8_t* out = &rgba[static_cast<std::size_t>((y * grid.width + x) * 4)];
      for (int channel = 0; channel < 3; ++channel) {
        const std::uint32_t premultiplied = argb >> (16 - channel * 8) & 0xFF;
        out[channel] =
            alpha == 0 ? 0 : static_cast<std::uint8_t>((premultiplied * 255 + alpha / 2) / alpha);
      }
      out[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return rgba;
}

}  // namespace

std::vector<std::uint8_t> EncodeSheet(const Animation& animation, const FrameProgress& progress) {
  const Grid grid = Layout(animation);
  std::vector<std::uint8_t> sheet = DrawLabels(animation, grid);
  const std::size_t rowBytes = std::size_t{animation.canvasWidth} * 4;
  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    const ComposedFrame frame = ComposeFrame(animation, i);
    const std::int64_t left = kGap + std::int64_t(i) % grid.columns * grid.cellWidth;
    const std::int64_t top = kGap + std::int64_t(i) / grid.columns * grid.cellHeight;
    for (std::uint32_t y = 0; y < animation.canvasHeight; ++y) {
      std::copy_n(frame.rgba.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes,
                  sheet.begin() + static_cast<std::ptrdiff_t>(((top + y) * grid.width + left) * 4));
    }
    if (progress) progress(i + 1, animation.frames.size());
  }
  return EncodePng(static_cast<std::uint32_t>(grid.width), static_cast<std::uint32_t>(grid.height),
                   sheet);
}

}  // namespace quillora::host
