#pragma once
// The renderer's built-in bitmap font: printable ASCII in cells 6 pixels wide, glyphs 5 pixels wide,
// 7 rows from the baseline up and 2 descender rows below it. Coordinate labels and other overlay
// text are drawn with it, so no window-system font is needed.

#include <cstdint>

inline constexpr int kGlyphFirst = 32, kGlyphLast = 126;
inline constexpr int kGlyphWidth = 5;   // bits used per row
inline constexpr int kGlyphAdvance = 6; // pixels from one glyph to the next
inline constexpr int kGlyphRows = 9;    // rows per glyph
inline constexpr int kGlyphDescent = 2; // rows below the baseline
inline constexpr int kGlyphLinePitch = 12;

// The rows of a character, top row first, bit 4 the leftmost pixel; null outside 32..126.
const uint8_t* GlyphRows(char c);
