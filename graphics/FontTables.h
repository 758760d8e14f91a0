#pragma once

// Built-in glyph tables of the five faces, generated at build time.
// Each index holds FONT_GLYPH_COUNT pairs {code point, offset into the data};
// a glyph is one width byte followed by width x face height coverage bytes.

constexpr int FONT_GLYPH_COUNT = 311;

extern const unsigned font_14x18_std_index[FONT_GLYPH_COUNT * 2];
extern const unsigned char font_14x18_std[];
extern const unsigned font_14x18_bold_index[FONT_GLYPH_COUNT * 2];
extern const unsigned char font_14x18_bold[];
extern const unsigned font_19x22_bold_index[FONT_GLYPH_COUNT * 2];
extern const unsigned char font_19x22_bold[];
extern const unsigned font_10x12_bold_index[FONT_GLYPH_COUNT * 2];
extern const unsigned char font_10x12_bold[];
extern const unsigned font_30x40_bold_index[FONT_GLYPH_COUNT * 2];
extern const unsigned char font_30x40_bold[];
