#pragma once

// Glyphs of the language names that the built-in faces lack, taken from each language's own
// glyph files, so the language list can show every name whichever language is current.
// Firmware thread only, like the glyph files themselves.
struct GlyphFiles;

namespace NameGlyphs {

// Keeps, for every face, the glyphs of `name` that no face table nor loaded file has, from the
// glyph files of the language `code`. Each language's files are read once until `clear`; with
// files (read before for that language) nothing is read from the data folder.
void add(const char* code, const char* name, const GlyphFiles* files = nullptr);
// A kept glyph of the face (its width byte, then its pixels) and its depth, or null.
const unsigned char* find(int face, unsigned code, unsigned char* bpp);
void clear();

} // namespace NameGlyphs
