/*
 * Draws short labels from a built-in bitmap table: each character is looked up, its set bits
 * become squares of pixels, and the pen moves right by one cell. The width function uses the same
 * cell arithmetic, so a label can be measured before it is drawn.
 */
#include "host/play/pixel_font.h"

#include <array>

namespace quillora::host {

namespace {

// Five rows per glyph, the three low bits of each row from left (4) to right (1).
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

Glyph GlyphOf(char c) noexcept {
  switch (c) {
    case '0':
      return {7, 5, 5, 5, 7};
    case '1':
      return {2, 6, 2, 2, 7};
    case '2':
      return {7, 1, 7, 4, 7};
    case '3':
      return {7, 1, 7, 1, 7};
    case '4':
      return {5, 5, 7, 1, 1};
    case '5':
      return {7, 4, 7, 1, 7};
    case '6':
      return {7, 4, 7, 5, 7};
    case '7':
      return {7, 1, 2, 2, 2};
    case '8':
      return {7, 5, 7, 5, 7};
    case '9':
      return {7, 5, 7, 1, 7};
    case '/':
      return {1, 1, 2, 4, 4};
    case ':':
      return {0, 2, 0, 2, 0};
    case 'm':
      return {0, 0, 7, 7, 5};
    case 's':
      return {0, 3, 6, 1, 6};
    case '|':
      return {5, 5, 5, 5, 5};
    default:
      return {0, 0, 0, 0, 0};
  }
}

}  // namespace

int TextWidth(std::string_view text, int scale) noexcept {
  if (text.empty()) return 0;
  // The gap after the last glyph is not counted: three characters at scale 2 give (3 * 4 - 1) * 2
  // = 22.
  return (static_cast<int>(text.size()) * (kGlyphWidth + 1) - 1) * scale;
}

void DrawText(std::span<std::uint32_t> pixels, int width, int height, int x, int y,
              std::string_view text, int scale, std::uint32_t colour) noexcept {
  for (const char c : text) {
    const Glyph glyph = GlyphOf(c);
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        // The leftmost column is the highest bit: column 0 tests bit 2, column 2 tests bit 0.
        if ((glyph[row] >> (kGlyphWidth - 1 - column) & 1) == 0) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            const int px = x + column * scale + dx;
            const int py = y + row * scale + dy;
            // Clipping is per pixel, so x and y may be negative.
            if (px >= 0 && py >= 0 && px < width && py < height) {
              pixels[static_cast<std::size_t>(py) * width + px] = colour;
            }
          }
        }
      }
    }
    // Blanks advance the pen too.
    x += (kGlyphWidth + 1) * scale;
  }
}

}  // namespace quillora::host
