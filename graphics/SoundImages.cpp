#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The audio player's pictures, drawn once at start-up like the others.

namespace Images {

PICTURE(DecVol, 22, 22, 1)
PICTURE(IncVol, 22, 22, 1)

} // namespace Images

#undef PICTURE

namespace {

// A speaker facing right on the left half of a soft key picture.
void speaker(PictureCanvas& c)
{
    c.rect(1, 8, 4, 6);
    c.polygon({5, 8, 10, 3, 10, 19, 5, 14});
}

void decreaseVolume(PictureCanvas& c)
{
    speaker(c);
    c.line(13, 11, 21, 11, 2.2f);
}

void increaseVolume(PictureCanvas& c)
{
    speaker(c);
    c.line(13, 11, 21, 11, 2.2f);
    c.line(17, 7, 17, 15, 2.2f);
}

const PictureDrawing kDrawings[] = {
    {&Images::DecVol, decreaseVolume},
    {&Images::IncVol, increaseVolume},
};

bool drawSoundPictures()
{
    drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0]));
    return true;
}

const bool soundPicturesDrawn = drawSoundPictures();

} // namespace
