#include "graphics/DeviceImages.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

namespace Images {

PICTURE(CmdLinkRW, 30, 23, 1)

} // namespace Images

#undef PICTURE

namespace {

// A switch lever on the left, an arrow to a small box standing for the device.
void commandLink(PictureCanvas& c)
{
    c.ring(6, 15, 4, 1.6f);
    c.line(6, 15, 10, 4, 2);
    c.line(12, 12, 19, 12, 1.8f);
    c.polygon({19, 8, 23, 12, 19, 16});
    c.frame(23.5f, 6, 6, 12, 1.6f);
    c.rect(25.5f, 9, 2, 2);
}

const PictureDrawing kDrawings[] = {
    {&Images::CmdLinkRW, commandLink},
};

const bool devicePicturesDrawn = (drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0])), true);

} // namespace
