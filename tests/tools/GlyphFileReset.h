#pragma once

#include "graphics/Font.h"

// Empties the glyph file entries and forgets the loaded language.
inline void resetGlyphFiles()
{
    FontFile::freeAll();
    FontFile::m_fontsLoaded = false;
    FontFile::m_loadError = false;
    FontFile::m_lngCode[0] = FontFile::m_lngCode[1] = 0;
}
