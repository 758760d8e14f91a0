/*
 * Fills the pictures by drawing shapes while static objects are initialised: each table row pairs
 * a picture with the function that draws it, and the last constant hands the table on.
 * Initialisers that run at start-up run top to bottom within a file, so the pictures and the table
 * must stay above that constant.
 */
#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The header's and the main page's pictures, drawn once at start-up like the others.

namespace Images {

// Name, width, height and bits; the shapes below use fixed coordinates, so a new size needs them
// redrawn.
PICTURE(Options, 22, 22, 1)
PICTURE(OfflineSmall, 30, 22, 1)
PICTURE(ArrowCheck, 4, 6, 1)
PICTURE(ReproOff, 16, 16, 1)
PICTURE(ThrotleLockSmall, 14, 25, 1)
PICTURE(Battery, 68, 22, 8)
PICTURE(Flash, 8, 12, 1)
PICTURE(GraphSmall, 16, 10, 1)
PICTURE(Servos, 16, 10, 1)
PICTURE(ModelAircraftSmall, 48, 28, 1)
PICTURE(ModelHeliSmall, 48, 28, 1)
PICTURE(ModelGeneralSmall, 48, 28, 1)
PICTURE(ModelGeneralSmallRW, 48, 28, 1)
PICTURE(ModelCopterSmall, 48, 28, 1)
PICTURE(SpiritData, 96, 32, 1)
PICTURE(Arrow, 8, 8, 1)

} // namespace Images

#undef PICTURE

namespace {

void options(PictureCanvas& c)
{
    // Rows fall at y 4.5, 11 and 17.5; only the middle knob sits at x 14.
    for (int i = 0; i < 3; ++i) {
        const float y = 4.5f + 6.5f * i;
        c.line(2, y, 20, y, 1.6f);
        c.circle(i == 1 ? 14 : 7, y, 2.6f);
    }
}

void offline(PictureCanvas& c)
{
    c.line(3, 20, 3, 8, 2);
    c.polyline({3, 8, 0.5f, 3, 5.5f, 3, 3, 8}, 1.5f);
    c.ring(19, 11, 8, 2);
    // The stroke is centred on the ring at (19, 11), and its ends lie about 7.8 from there, just
    // within the radius of 8.
    c.line(13.5f, 16.5f, 24.5f, 5.5f, 2);
}

void speakerOff(PictureCanvas& c)
{
    c.rect(1, 5.5f, 3, 5);
    c.polygon({4, 5.5f, 8.5f, 1.5f, 8.5f, 14.5f, 4, 10.5f});
    c.line(10, 5, 15, 11, 1.6f);
    c.line(15, 5, 10, 11, 1.6f);
}

void throttleLock(PictureCanvas& c)
{
    // The arc ends at x 7 - 4.5 = 2.5 and 7 + 4.5 = 11.5, where the two legs take over down to the
    // body.
    c.arc(7, 9, 4.5f, 180, 360, 2);
    c.line(2.5f, 9, 2.5f, 12, 2);
    c.line(11.5f, 9, 11.5f, 12, 2);
    c.rect(1, 12, 12, 11);
    // Erasing starts only after the body is drawn, since the keyhole is cut out of it.
    c.setErase(true);
    c.rect(6, 15, 2, 5);
}

void battery(PictureCanvas& c)
{
    c.frame(1, 1, 56, 20, 2);
    c.rect(57, 6, 4, 10);
    c.rect(4, 4, 50, 14);
}

void flash(PictureCanvas& c)
{
    c.polygon({5, 0, 0.5f, 7, 3.5f, 7, 2.5f, 12, 7.5f, 5, 4.5f, 5, 6, 0});
}

void graphSmall(PictureCanvas& c)
{
    c.line(1, 0, 1, 9, 1);
    c.line(1, 9, 16, 9, 1);
    c.polyline({2, 7, 6, 3, 9, 6, 14, 1}, 1.3f);
}

void servos(PictureCanvas& c)
{
    c.rect(1, 3, 14, 7);
    c.circle(5, 3, 2.5f);
    c.line(5, 3, 13, 0.5f, 1.5f);
}

void aircraft(PictureCanvas& c)
{
    c.polygon({4, 14, 40, 12, 46, 14, 40, 16});
    // The wings mirror each other about y 14, so change both together: y 1 pairs with 27.
    c.polygon({18, 13, 26, 13, 20, 1, 16, 1});
    c.polygon({18, 15, 26, 15, 20, 27, 16, 27});
    c.polygon({5, 14, 9, 14, 7, 7, 4, 7});
}

void helicopter(PictureCanvas& c)
{
    c.line(4, 3, 40, 3, 1.6f);
    c.line(22, 3, 22, 9, 1.6f);
    c.ellipse(18, 15, 9, 6);
    c.line(24, 14, 44, 12, 2.2f);
    c.line(44, 8, 44, 16, 1.6f);
    c.line(10, 25, 28, 25, 1.6f);
    c.line(14, 20, 14, 25, 1.4f);
    c.line(22, 20, 22, 25, 1.4f);
}

void general(PictureCanvas& c)
{
    c.frame(6, 4, 36, 20, 2);
    c.line(12, 14, 36, 14, 2);
    c.line(24, 8, 24, 20, 2);
}

void generalRW(PictureCanvas& c)
{
    general(c);
    // The disc is centred on the frame's top right corner, x 6 + 36 = 42.
    c.circle(42, 4, 3);
}

void copter(PictureCanvas& c)
{
    // Pairs of x and y: arm 2 reads entries 4 and 5, giving (9, 23).
    const float arms[] = {9, 5, 39, 5, 9, 23, 39, 23};
    for (int i = 0; i < 4; ++i) {
        c.line(24, 14, arms[2 * i], arms[2 * i + 1], 2);
        c.ring(arms[2 * i], arms[2 * i + 1], 4, 1.4f);
    }
    c.circle(24, 14, 4);
}

void spirit(PictureCanvas& c)
{
    c.frame(1, 1, 94, 30, 2);
    c.text("SPIRIT", 10, 9, 14, 2.2f);
}

const PictureDrawing kDrawings[] = {
    {&Images::Options, options},
    {&Images::OfflineSmall, offline},
    {&Images::ArrowCheck, [](PictureCanvas& c) { c.polygon({0, 0, 4, 3, 0, 6}); }},
    {&Images::ReproOff, speakerOff},
    {&Images::ThrotleLockSmall, throttleLock},
    {&Images::Battery, battery},
    {&Images::Flash, flash},
    {&Images::GraphSmall, graphSmall},
    {&Images::Servos, servos},
    {&Images::ModelAircraftSmall, aircraft},
    {&Images::ModelHeliSmall, helicopter},
    {&Images::ModelGeneralSmall, general},
    {&Images::ModelGeneralSmallRW, generalRW},
    {&Images::ModelCopterSmall, copter},
    {&Images::SpiritData, spirit},
    {&Images::Arrow, [](PictureCanvas& c) { c.polygon({0, 4, 8, 0, 8, 8}); }},
};

bool drawScreenPictures()
{
    // The row count follows the table, so a new row needs no change here.
    drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0]));
    return true;
}

const bool screenPicturesDrawn = drawScreenPictures();

} // namespace
