#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The start-up question's pictures, drawn once at start-up like the others.

namespace Images {

PICTURE(DontSave, 22, 22, 1)
PICTURE(ModelSelect, 22, 22, 1)
PICTURE(SFlake, 7, 7, 1)

} // namespace Images

#undef PICTURE

namespace {

// A document with a folded corner, struck through: no log is written.
void dontSave(PictureCanvas& c)
{
    c.polyline({4, 2, 13, 2, 18, 7, 18, 20, 4, 20, 4, 2}, 1.6f);
    c.polyline({13, 2, 13, 7, 18, 7}, 1.2f);
    c.line(7, 11, 15, 11, 1.4f);
    c.line(7, 15, 15, 15, 1.4f);
    c.line(1, 21, 21, 1, 2.2f);
}

// A list of models with a pointer at one of its rows.
void modelSelect(PictureCanvas& c)
{
    for (int i = 0; i < 3; ++i) {
        const float y = 4.5f + 6.5f * i;
        c.rect(8, y - 1.5f, 3, 3);
        c.line(13, y, 21, y, 1.6f);
    }
    c.polygon({1, 7.5f, 6, 11, 1, 14.5f});
}

void snowflake(PictureCanvas& c)
{
    c.line(3.5f, 0, 3.5f, 7, 1.2f);
    c.line(0, 3.5f, 7, 3.5f, 1.2f);
    c.line(1, 1, 6, 6, 1);
    c.line(6, 1, 1, 6, 1);
}

const PictureDrawing kDrawings[] = {
    {&Images::DontSave, dontSave},
    {&Images::ModelSelect, modelSelect},
    {&Images::SFlake, snowflake},
};

bool drawStartupPictures()
{
    drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0]));
    return true;
}

const bool startupPicturesDrawn = drawStartupPictures();

} // namespace
