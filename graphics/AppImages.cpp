#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The pictures of the applications menu rows, drawn once at start-up.

namespace Images {

PICTURE(Radio, 24, 24, 1)
PICTURE(FolderLinkIcon, 24, 24, 1)

} // namespace Images

#undef PICTURE

namespace {

// A framed tile with a receiver: a box with a dial and an aerial.
void radio(PictureCanvas& c)
{
    c.frame(1, 1, 22, 22, 1.4f);
    c.line(8, 9, 17, 4, 1.2f);
    c.frame(4.5f, 9.5f, 15, 10, 1.2f);
    c.ring(14.5f, 14.5f, 2.6f, 1.2f);
    c.line(7, 12.5f, 10, 12.5f, 1);
    c.line(7, 15, 10, 15, 1);
    c.line(7, 17.5f, 10, 17.5f, 1);
}

// A framed tile with a folder and an arrow into it.
void folderLink(PictureCanvas& c)
{
    c.frame(1, 1, 22, 22, 1.4f);
    c.polyline({4, 8, 4, 19, 20, 19, 20, 9, 11, 9, 9.5f, 6.5f, 4, 6.5f, 4, 8}, 1.3f);
    c.line(7, 14, 15, 14, 1.4f);
    c.polygon({13, 11, 17, 14, 13, 17});
}

const PictureDrawing kDrawings[] = {
    {&Images::Radio, radio},
    {&Images::FolderLinkIcon, folderLink},
};

const bool appPicturesDrawn = (drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0])), true);

} // namespace
