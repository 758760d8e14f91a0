#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The snap-roll direction arrows, drawn once at start-up.

namespace Images {

PICTURE(TopRight, 16, 16, 1)
PICTURE(DownRight, 16, 16, 1)
PICTURE(TopLeft, 16, 16, 1)
PICTURE(DownLeft, 16, 16, 1)

} // namespace Images

#undef PICTURE

namespace {

// A diagonal arrow from the centre's opposite corner to the corner (dx, dy), each +1 or -1.
void arrow(PictureCanvas& c, float dx, float dy)
{
    const float cx = 8;
    const float cy = 8;
    const float tipX = cx + dx * 6.5f;
    const float tipY = cy + dy * 6.5f;
    c.line(cx - dx * 6, cy - dy * 6, cx + dx * 3, cy + dy * 3, 2.2f);
    c.polygon({tipX, tipY, tipX - dx * 8, tipY, tipX, tipY - dy * 8});
}

void topRight(PictureCanvas& c)
{
    arrow(c, 1, -1);
}

void downRight(PictureCanvas& c)
{
    arrow(c, 1, 1);
}

void topLeft(PictureCanvas& c)
{
    arrow(c, -1, -1);
}

void downLeft(PictureCanvas& c)
{
    arrow(c, -1, 1);
}

const PictureDrawing kDrawings[] = {
    {&Images::TopRight, topRight},
    {&Images::DownRight, downRight},
    {&Images::TopLeft, topLeft},
    {&Images::DownLeft, downLeft},
};

bool drawSnapRollPictures()
{
    drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0]));
    return true;
}

const bool snapRollPicturesDrawn = drawSnapRollPictures();

} // namespace
