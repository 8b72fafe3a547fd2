#pragma once
// A 3 x 5 pixel font for the player's overlay and the sheet's labels: digits, '/', ':',
// ' ', 'm', 's' and '|', drawn as squares of `scale` pixels. Enough for "3/14 100ms" and
// "3: 100ms" without a font library.

#include <cstdint>
#include <span>
#include <string_view>

namespace quillora::host {

inline constexpr int kGlyphWidth = 3;
inline constexpr int kGlyphHeight = 5;

// Width in pixels of text at that scale: one blank column between glyphs.
[[nodiscard]] int TextWidth(std::string_view text, int scale) noexcept;

// Draws text with its top left at (x, y) into 32-bit pixels (width x height, rows
// top-down), clipped to them. Characters outside the font are drawn as blanks.
void DrawText(std::span<std::uint32_t> pixels, int width, int height, int x, int y,
              std::string_view text, int scale, std::uint32_t colour) noexcept;

}  // namespace quillora::host
