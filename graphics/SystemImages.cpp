#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// Pictures of the configuration and input views, drawn once at start-up like the others.

namespace Images {

PICTURE(StickSmall, 22, 22, 1)
PICTURE(ArrowV, 7, 16, 1)
PICTURE(ArrowH, 16, 7, 1)
PICTURE(SwitchNone, 20, 22, 1)
PICTURE(SwitchOn, 20, 22, 1)
PICTURE(SwitchOff, 20, 22, 1)
PICTURE(SwitchUp, 20, 22, 1)
PICTURE(SwitchMid, 20, 22, 1)
PICTURE(SwitchDown, 20, 22, 1)

} // namespace Images

#undef PICTURE

namespace {

// A stick gate seen from above with the stick's knob off-centre.
void stick(PictureCanvas& c)
{
    c.frame(1.5f, 1.5f, 19, 19, 1.5f);
    c.line(11, 4, 11, 18, 1);
    c.line(4, 11, 18, 11, 1);
    c.circle(14.5f, 7.5f, 3.5f);
}

// A double-headed arrow, upright or lying.
void arrow(PictureCanvas& c, bool upright)
{
    const float l = 15.5f;
    if (upright) {
        c.line(3.5f, 2, 3.5f, 14, 1.2f);
        c.polygon({3.5f, 0, 7, 4.5f, 0, 4.5f});
        c.polygon({3.5f, l + 0.5f, 7, l - 4, 0, l - 4});
    } else {
        c.line(2, 3.5f, 14, 3.5f, 1.2f);
        c.polygon({0, 3.5f, 4.5f, 0, 4.5f, 7});
        c.polygon({l + 0.5f, 3.5f, l - 4, 0, l - 4, 7});
    }
}

// A toggle switch from the side: the nut, and the lever pointing at (dx, dy) from its centre;
// a filled knob marks the active position.
void lever(PictureCanvas& c, float dx, float dy, bool filled)
{
    c.rect(3, 15, 14, 3);
    c.rect(7, 12, 6, 3);
    const float x = 10 + dx;
    const float y = 13 + dy;
    c.line(10, 13, x, y, 2);
    if (filled)
        c.circle(x, y, 3);
    else
        c.ring(x, y, 2.5f, 1.2f);
}

const PictureDrawing kDrawings[] = {
    {&Images::StickSmall, stick},
    {&Images::ArrowV, [](PictureCanvas& c) { arrow(c, true); }},
    {&Images::ArrowH, [](PictureCanvas& c) { arrow(c, false); }},
    {&Images::SwitchNone,
     [](PictureCanvas& c) {
         c.rect(3, 15, 14, 3);
         c.line(6, 3, 14, 11, 1.5f);
         c.line(14, 3, 6, 11, 1.5f);
     }},
    {&Images::SwitchOn, [](PictureCanvas& c) { lever(c, -6, -7, true); }},
    {&Images::SwitchOff, [](PictureCanvas& c) { lever(c, 6, -7, false); }},
    {&Images::SwitchUp, [](PictureCanvas& c) { lever(c, -6, -7, true); }},
    {&Images::SwitchMid, [](PictureCanvas& c) { lever(c, 0, -9, true); }},
    {&Images::SwitchDown, [](PictureCanvas& c) { lever(c, 6, -7, true); }},
};

const bool systemPicturesDrawn = (drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0])), true);

} // namespace
