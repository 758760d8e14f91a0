#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// Soft-key pictures of the service screens, drawn once at start-up like the others.

namespace Images {

PICTURE(SwOn2, 22, 22, 1)
PICTURE(SwOff2, 22, 22, 1)

} // namespace Images

#undef PICTURE

namespace {

// A power symbol: an open ring with its bar; switched on it stands in a filled disc.
void power(PictureCanvas& c, bool on)
{
    if (on) {
        c.circle(11, 11, 10.5f);
        c.setErase(true);
    }
    c.arc(11, 12, 6, 300, 600, 2.2f);
    c.line(11, 3, 11, 11, 2.2f);
}

const PictureDrawing kDrawings[] = {
    {&Images::SwOn2, [](PictureCanvas& c) { power(c, true); }},
    {&Images::SwOff2, [](PictureCanvas& c) { power(c, false); }},
};

const bool servicePicturesDrawn = (drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0])), true);

} // namespace
