#include "settings/StandIns.h"

bool loadChineseGlyphs()
{
    return true;
}
