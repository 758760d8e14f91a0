/*
 * Draws the model-type, wing, tail, helicopter and Spirit unit pictures from lines and simple
 * shapes during static initialisation. Each picture has one drawing function, paired with it in a
 * table that the last constant passes to drawPictureTable. Coordinates are pixels of the picture's
 * own size, with y growing downwards.
 */
#include "graphics/ModelImages.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

namespace Images {

// Changing a size here does not scale the drawing: the functions below use fixed coordinates
// chosen for these widths and heights.
PICTURE(ModelAircraft, 64, 44, 1)
PICTURE(ModelHeli, 64, 44, 1)
PICTURE(ModelCopter, 64, 44, 1)
PICTURE(ModelGeneral, 64, 44, 1)
PICTURE(ModelGeneralRW, 64, 44, 1)
PICTURE(WingMain, 310, 31, 1)
PICTURE(WingTailClassic, 96, 32, 1)
PICTURE(WingTailV, 100, 32, 1)
PICTURE(Tail22, 96, 32, 1)
PICTURE(HeliTop, 110, 60, 1)
PICTURE(Spirit, 120, 40, 1)

} // namespace Images

#undef PICTURE

namespace {

void aircraft(PictureCanvas& c)
{
    c.polygon({4, 22, 54, 19, 62, 22, 54, 25});
    c.polygon({24, 20, 36, 20, 28, 2, 22, 2});
    c.polygon({24, 24, 36, 24, 28, 42, 22, 42});
    c.polygon({6, 22, 12, 22, 9, 11, 5, 11});
}

// Seen from the side, nose left. The boom starts at x = 36, inside the cabin that ends at 25 + 13
// = 38, so the two join.
void helicopter(PictureCanvas& c)
{
    c.line(4, 4, 58, 4, 2);
    c.line(30, 4, 30, 13, 2);
    c.ellipse(25, 22, 13, 9);
    c.line(36, 20, 60, 17, 3);
    c.line(60, 11, 60, 23, 2);
    c.line(12, 38, 40, 38, 2);
    c.line(18, 30, 18, 38, 2);
    c.line(32, 30, 32, 38, 2);
}

void copter(PictureCanvas& c)
{
    // Four x, y pairs, one per rotor: i = 1 takes elements 2 and 3, the point (52, 8).
    const float arms[] = {12, 8, 52, 8, 12, 36, 52, 36};
    for (int i = 0; i < 4; ++i) {
        c.line(32, 22, arms[2 * i], arms[2 * i + 1], 2.5f);
        c.ring(arms[2 * i], arms[2 * i + 1], 6, 1.6f);
    }
    c.circle(32, 22, 5);
}

void general(PictureCanvas& c)
{
    c.frame(8, 6, 48, 32, 2.5f);
    c.line(16, 22, 48, 22, 2.5f);
    c.line(32, 12, 32, 32, 2.5f);
}

void generalRW(PictureCanvas& c)
{
    // Any change to general shows here too; the dot sits on the frame's top right corner, 8 + 48 =
    // 56.
    general(c);
    c.circle(56, 6, 4);
}

// The wing from above: leading edge at the top, trailing edge along the bottom row.
void wing(PictureCanvas& c)
{
    c.polyline({6, 30, 14, 6, 150, 1, 160, 1, 296, 6, 303, 30}, 1.5f);
    c.ellipse(155, 12, 8, 11);
}

// Stabiliser with one fin, seen from behind.
void tailClassic(PictureCanvas& c)
{
    c.line(2, 24, 94, 24, 2);
    c.line(48, 2, 48, 30, 2);
    c.circle(48, 24, 3);
}

// Both halves start at (50, 26) and reach 44 pixels to either side, so the V is symmetric in its
// 100-pixel width.
void tailV(PictureCanvas& c)
{
    c.line(50, 26, 6, 4, 2);
    c.line(50, 26, 94, 4, 2);
    c.circle(50, 26, 3);
}

// Two stabiliser halves and two fins.
void tail22(PictureCanvas& c)
{
    c.line(2, 24, 94, 24, 2);
    c.line(30, 4, 30, 30, 2);
    c.line(66, 4, 66, 30, 2);
    c.circle(48, 24, 3);
}

// Helicopter from above, nose up: the rotor disc, the cabin and the boom.
void heliTop(PictureCanvas& c)
{
    c.ring(55, 24, 22, 1);
    c.ellipse(55, 24, 8, 12);
    c.line(55, 34, 55, 58, 2.5f);
    c.line(48, 56, 62, 56, 2);
    // The blade spans the disc exactly: 55 - 22 = 33 to 55 + 22 = 77.
    c.line(33, 24, 77, 24, 1.5f);
}

void spiritUnit(PictureCanvas& c)
{
    c.frame(1, 1, 118, 38, 2);
    c.rect(6, 6, 10, 4);
    c.rect(104, 30, 10, 4);
    c.text("SPIRIT", 14, 13, 15, 2.4f);
}

const PictureDrawing kDrawings[] = {
    {&Images::ModelAircraft, aircraft},
    {&Images::ModelHeli, helicopter},
    {&Images::ModelCopter, copter},
    {&Images::ModelGeneral, general},
    {&Images::ModelGeneralRW, generalRW},
    {&Images::WingMain, wing},
    {&Images::WingTailClassic, tailClassic},
    {&Images::WingTailV, tailV},
    {&Images::Tail22, tail22},
    {&Images::HeliTop, heliTop},
    {&Images::Spirit, spiritUnit},
};

// The element count comes from sizeof, so a new table row is drawn without further changes.
const bool modelPicturesDrawn = (drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0])), true);

} // namespace
