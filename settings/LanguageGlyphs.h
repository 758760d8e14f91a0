#pragma once

// Loads the glyph files a language needs before its texts are selected (only Chinese has any).
// False, with the status message shown, when they cannot be loaded.
bool loadLanguageGlyphs(const char* code);

// Keeps the glyphs of every listed language's own name that the built-in faces lack, so the
// language list shows each name whichever language is current.
void keepLanguageNameGlyphs();
