#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The pictures of the flight-mode and heli tuning screens, drawn once at start-up.

namespace Images {

PICTURE(Note, 16, 16, 1)
PICTURE(ReproOn, 16, 16, 1)
PICTURE(Online, 22, 22, 1)
PICTURE(Offline, 22, 22, 1)

} // namespace Images

#undef PICTURE

namespace {

// A quaver: a filled head, a stem and a flag.
void note(PictureCanvas& c)
{
    c.ellipse(5, 12.5f, 3.6f, 2.6f);
    c.line(8, 12.5f, 8, 1.5f, 1.6f);
    c.polyline({8, 2, 12.5f, 5, 12.5f, 9}, 1.6f);
}

// A speaker with two sound waves.
void speakerOn(PictureCanvas& c)
{
    c.rect(1, 5.5f, 3, 5);
    c.polygon({4, 5.5f, 8.5f, 1.5f, 8.5f, 14.5f, 4, 10.5f});
    c.arc(9, 8, 3, -50, 50, 1.4f);
    c.arc(9, 8, 6, -55, 55, 1.4f);
}

// Two stations with the inner wave between them.
void stations(PictureCanvas& c)
{
    c.line(3, 20, 3, 8, 2);
    c.polygon({0, 6, 6, 6, 3, 10});
    c.line(19, 20, 19, 8, 2);
    c.polygon({16, 6, 22, 6, 19, 10});
    c.arc(11, 14, 4, -150, -30, 1.6f);
}

// A link: two stations joined by a wave, the radio link being up.
void online(PictureCanvas& c)
{
    stations(c);
    c.arc(11, 14, 7.5f, -150, -30, 1.6f);
}

// The same two stations with the wave struck through: the radio link is down.
void offline(PictureCanvas& c)
{
    stations(c);
    c.line(5, 19, 17, 3, 2);
}

const PictureDrawing kDrawings[] = {
    {&Images::Note, note},
    {&Images::ReproOn, speakerOn},
    {&Images::Online, online},
    {&Images::Offline, offline},
};

bool drawTuningPictures()
{
    drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0]));
    return true;
}

const bool tuningPicturesDrawn = drawTuningPictures();

} // namespace
