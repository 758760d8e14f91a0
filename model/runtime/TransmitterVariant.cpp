/*
 * Answers hardware questions with constants and derives the displayed model name and logo from
 * them. Both appendTxName and printLogo ask isRV24, so that one answer decides name and logo
 * together.
 */
#include "model/runtime/TransmitterVariant.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"

bool isRWXX() { return true; }
bool isRW24() { return false; }
bool isRV24() { return true; }
bool isRV16_G2() { return false; }
bool isRW16_G2() { return false; }
bool isRV14_G2() { return false; }
bool isRW14_G2() { return false; }
bool isRW14() { return false; }
bool isRV14() { return false; }
bool isRW16() { return false; }
bool isRW12() { return false; }
bool shutDownWhenCharging() { return true; }
bool isFCC() { return true; }
bool isJP() { return false; }
bool isAU() { return false; }

void appendTxName(String& text)
{
    // isRW24 is asked first and would win if both answers were true; if neither is, text stays
    // unchanged.
    if (isRW24())
        text.append("VELA RW-24");
    else if (isRV24())
        text.append("VELA RV-24");
}

void printLogo(DisplayAdapter* view, int x, int y)
{
    if (!view)
        return;
    // The other variants' logos are not built into this transmitter.
    if (isRV24())
        view->bitmap(Images::LogoRV24, x, y + 10, FONT_NORMAL);
}
