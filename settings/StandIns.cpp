/*
 * Loads the glyph files for "zh" and reports success from the font loader's shared error flag.
 */
#include "settings/StandIns.h"

#include "graphics/Font.h"

bool loadChineseGlyphs()
{
    FontFile::checkAndLoad("zh");
    return !FontFile::m_loadError;
}
