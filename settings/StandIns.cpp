#include "settings/StandIns.h"

bool loadChineseGlyphs()
{
    return true;
}

void showStatusMessage(const char*, int) {}

void holdReceiverQuestion(int) {}
