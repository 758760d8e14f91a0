#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The trim pictures: a stick gate with the trim's bar beside it and the trim's number, drawn once at start-up.

namespace Images {

PICTURE(Trim1, 24, 16, 1)
PICTURE(Trim2, 24, 16, 1)
PICTURE(Trim3, 24, 16, 1)
PICTURE(Trim4, 24, 16, 1)

} // namespace Images

#undef PICTURE

namespace {

// A horizontal trim lies under the gate, a vertical one to its right; the knob sits off centre.
void trim(PictureCanvas& c, const char* number, bool vertical)
{
    c.frame(0, 0, 12, 12, 1);
    c.circle(6, 6, 1.8f);
    if (vertical) {
        c.line(14.5f, 0, 14.5f, 12, 1);
        c.rect(13, 3, 3, 3);
    } else {
        c.line(0, 14.5f, 12, 14.5f, 1);
        c.rect(7, 13, 3, 3);
    }
    c.text(number, 17, 2, 10, 1.4f);
}

const PictureDrawing kDrawings[] = {
    {&Images::Trim1, [](PictureCanvas& c) { trim(c, "1", false); }},
    {&Images::Trim2, [](PictureCanvas& c) { trim(c, "2", true); }},
    {&Images::Trim3, [](PictureCanvas& c) { trim(c, "3", true); }},
    {&Images::Trim4, [](PictureCanvas& c) { trim(c, "4", false); }},
};

const bool trimPicturesDrawn = (drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0])), true);

} // namespace
