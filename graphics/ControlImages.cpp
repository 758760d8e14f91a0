/*
 * Builds line drawings of two transmitter fronts from tables of control rectangles, so a drawn
 * control follows its rectangle when the table changes. One routine, device, serves both fronts
 * and differs only in the table passed to it; its helpers convert screen coordinates to picture
 * coordinates by taking off cDEVICE_PICTURE_Y. The stick-mode and tree pictures use fixed
 * coordinates instead. The drawing runs from the initialiser of a constant at the end, which works
 * through the table of pictures and routines.
 */
#include "graphics/DevicePositions.h"
#include "graphics/Images.h"
#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The transmitter fronts of the control-position warnings, the stick-mode picture and the small
// tree link of the switch setup, drawn once at start-up.

const ControlRect RVXX_POSITION[cDEVICE_POSITIONS] = {
    {226, 125, 60, 10}, {251, 100, 10, 60}, {57, 100, 10, 60},  {32, 125, 60, 10},   {298, 77, 20, 40},
    {0, 77, 20, 40},    {221, 68, 28, 28},  {69, 68, 28, 28},   {17, 47, 18, 20},    {33, 63, 18, 20},
    {54, 63, 18, 20},   {79, 47, 18, 20},   {99, 149, 18, 20},  {201, 149, 18, 20},  {221, 47, 18, 20},
    {246, 63, 18, 20},  {267, 63, 18, 20},  {283, 47, 18, 20},  {50, 118, 24, 24},   {244, 118, 24, 24},
};

// Entries 16 and 17 are 1 x 1 and sit on the centres of the two stick crossings; device draws a
// small ring for them instead of a toggle.
const ControlRect RWXX_POSITION[cDEVICE_POSITIONS] = {
    {214, 133, 60, 10}, {239, 108, 10, 60}, {69, 108, 10, 60},  {44, 133, 60, 10},   {296, 70, 20, 40},
    {2, 70, 20, 40},    {175, 152, 28, 28}, {115, 152, 28, 28}, {18, 36, 18, 20},    {33, 34, 18, 20},
    {38, 56, 18, 20},   {61, 50, 18, 20},   {239, 50, 18, 20},  {262, 56, 18, 20},   {267, 34, 18, 20},
    {282, 36, 18, 20},  {244, 138, 1, 1},   {74, 138, 1, 1},    {62, 126, 24, 24},   {232, 126, 24, 24},
};

namespace Images {

PICTURE(Device, 320, 150, 1)
PICTURE(DeviceRW, 320, 150, 1)
PICTURE(Stick, 320, 125, 1)
PICTURE(TreeL, 14, 18, 1)

} // namespace Images

#undef PICTURE

namespace {

// Indexes into the position tables. P4 comes before P3 because entry 2 is the upright rectangle
// and entry 3 the flat one.
enum PositionEntry { P1 = 0, P2 = 1, P4 = 2, P3 = 3, P5 = 4, P6 = 5, P7 = 6, P8 = 7, SA = 8, SK = 18, SL = 19 };

float centreX(const ControlRect& r)
{
    return r.x + r.width / 2.0f;
}

float centreY(const ControlRect& r)
{
    // The tables hold screen rows, the picture starts at its own row 0: P1 of the first table
    // gives 125 - 30 + 10 / 2 = 100.
    return r.y - cDEVICE_PICTURE_Y + r.height / 2.0f;
}

// A gimbal around the crossing of the two axis rectangles: its gate, the stick and its knob.
void gimbal(PictureCanvas& c, const ControlRect& horizontal, const ControlRect& vertical)
{
    // The upright rectangle fixes the column and the flat one the row, so the two arguments must
    // not be swapped.
    const float cx = centreX(vertical);
    const float cy = centreY(horizontal);
    // A 60 wide axis gives 34, hence a gate 68 pixels square that leaves 4 pixels around the axis.
    const float half = horizontal.width / 2.0f + 4;
    c.frame(cx - half, cy - half, 2 * half, 2 * half, 1.5f);
    c.ring(cx, cy, half - 6, 1);
    c.line(cx - half + 8, cy, cx + half - 8, cy, 1);
    c.line(cx, cy - half + 8, cx, cy + half - 8, 1);
    c.circle(cx, cy, 5);
}

// A toggle switch: its collar and a lever leaning to the body's outside.
void toggle(PictureCanvas& c, const ControlRect& r)
{
    const float cx = centreX(r);
    const float cy = centreY(r);
    c.ring(cx, cy + 3, 5, 1.4f);
    // Column 160 is the middle of the 320 wide picture, so levers on the left half lean left and
    // the others right.
    c.line(cx, cy + 3, cx < 160 ? cx - 3 : cx + 3, cy - 8, 2.2f);
}

void device(PictureCanvas& c, const ControlRect* positions)
{
    c.polyline({30, 1, 290, 1, 318, 30, 318, 148, 2, 148, 2, 30, 30, 1}, 1.5f);
    c.frame(120, 14, 80, 52, 1.5f);
    gimbal(c, positions[P1], positions[P2]);
    gimbal(c, positions[P3], positions[P4]);
    // A narrow upright track over the full rectangle, with a bar across its middle.
    for (int e : {P5, P6}) {
        const ControlRect& r = positions[e];
        c.frame(r.x + r.width / 2.0f - 3, r.y - cDEVICE_PICTURE_Y, 6, r.height, 1);
        c.rect(r.x + 2, centreY(r) - 2, r.width - 4, 4);
    }
    // A ring with a pointer straight up; for a 28 pixel rectangle the radius is 12.
    for (int e : {P7, P8}) {
        const ControlRect& r = positions[e];
        c.ring(centreX(r), centreY(r), r.width / 2.0f - 2, 1.5f);
        c.line(centreX(r), centreY(r), centreX(r), centreY(r) - r.width / 2.0f + 4, 1.5f);
    }
    // Runs over entries 8 to 17; SK is excluded because it and SL get plain rings below.
    for (int e = SA; e < SK; ++e) {
        const ControlRect& r = positions[e];
        if (r.width > 1)
            toggle(c, r);
        else
            c.ring(centreX(r), centreY(r), 3, 1);
    }
    for (int e : {SK, SL}) {
        const ControlRect& r = positions[e];
        c.ring(centreX(r), centreY(r), r.width / 2.0f + 2, 1);
    }
}

// One stick gate with its two axes, each ending in arrow heads.
void stickGate(PictureCanvas& c, float cx, float cy)
{
    const float h = 38;
    c.frame(cx - h, cy - h, 2 * h, 2 * h, 1.5f);
    c.line(cx - h + 8, cy, cx + h - 8, cy, 1.4f);
    c.line(cx, cy - h + 8, cx, cy + h - 8, 1.4f);
    // The four arrow tips lie 4 pixels inside the frame and their bases 11.
    c.polygon({cx - h + 4, cy, cx - h + 11, cy - 4, cx - h + 11, cy + 4});
    c.polygon({cx + h - 4, cy, cx + h - 11, cy - 4, cx + h - 11, cy + 4});
    c.polygon({cx, cy - h + 4, cx - 4, cy - h + 11, cx + 4, cy - h + 11});
    c.polygon({cx, cy + h - 4, cx - 4, cy + h - 11, cx + 4, cy + h - 11});
    c.circle(cx, cy, 6);
}

void sticks(PictureCanvas& c)
{
    stickGate(c, 90, 60);
    stickGate(c, 230, 60);
}

void treeL(PictureCanvas& c)
{
    // The branch runs to column 14, the picture's right edge.
    c.line(3, 0, 3, 15, 1.4f);
    c.line(3, 15, 14, 15, 1.4f);
}

const PictureDrawing kDrawings[] = {
    {&Images::Device, [](PictureCanvas& c) { device(c, RVXX_POSITION); }},
    {&Images::DeviceRW, [](PictureCanvas& c) { device(c, RWXX_POSITION); }},
    {&Images::Stick, sticks},
    {&Images::TreeL, treeL},
};

// Returns a value only so that a constant's initialiser can call it.
bool drawControlPictures()
{
    drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0]));
    return true;
}

// Initialisers within one source file run from top to bottom, so this stays below the pictures and
// the table it uses.
const bool controlPicturesDrawn = drawControlPictures();

} // namespace
