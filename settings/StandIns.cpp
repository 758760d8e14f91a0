#include "settings/StandIns.h"

void SetColorProfile(unsigned char) {}

bool loadChineseGlyphs()
{
    return true;
}

void holdReceiverQuestion(int) {}
