#include "settings/StandIns.h"

void SetColorProfile(unsigned char) {}

bool loadChineseGlyphs()
{
    return true;
}

void showStatusMessage(const char*, int) {}

void holdReceiverQuestion(int) {}
