#include "model/runtime/TransmitterVariant.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Image.h"

namespace {

// Stand-in for the RV-24 logo until the built-in pictures land: a plain opaque 115 x 33 block.
constexpr int cLOGO_WIDTH = 115;
constexpr int cLOGO_HEIGHT = 33;

struct LogoStandIn {
    unsigned char pixels[cLOGO_WIDTH * cLOGO_HEIGHT * 4];

    constexpr LogoStandIn() : pixels()
    {
        for (int i = 0; i < cLOGO_WIDTH * cLOGO_HEIGHT; ++i) {
            pixels[4 * i] = 0x30;
            pixels[4 * i + 1] = 0x30;
            pixels[4 * i + 2] = 0x30;
            pixels[4 * i + 3] = 0xFF;
        }
    }
};

constexpr LogoStandIn cLOGO_STAND_IN;
const Image LogoRV24 = {cLOGO_WIDTH, cLOGO_HEIGHT, 32, cLOGO_STAND_IN.pixels};

} // namespace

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
        view->bitmap(LogoRV24, x, y + 10, FONT_NORMAL);
}
