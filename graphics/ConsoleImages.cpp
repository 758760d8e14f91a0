#include "graphics/ConsoleImages.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

namespace Images {

PICTURE(CmdLinkRV, 30, 23, 1)

} // namespace Images

#undef PICTURE

namespace {

// A small terminal window with a prompt and a cursor.
void consoleLink(PictureCanvas& c)
{
    c.frame(2.5f, 3.5f, 25, 16, 1.6f);
    c.rect(3, 4, 24, 3);
    c.polyline({7, 10, 10, 12.5f, 7, 15}, 1.6f);
    c.rect(12, 14, 7, 1.8f);
}

const PictureDrawing kDrawings[] = {
    {&Images::CmdLinkRV, consoleLink},
};

const bool consolePicturesDrawn =
    (drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0])), true);

} // namespace
