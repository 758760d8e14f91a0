/*
 * Draws three soft-key pictures from a table while static objects are initialised.
 */
#include "graphics/SetupImages.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

namespace Images {

PICTURE(Backward, 22, 22, 1)
PICTURE(Forward, 22, 22, 1)
PICTURE(ServoHold, 22, 22, 1)

} // namespace Images

#undef PICTURE

namespace {

// Forward mirrors Backward, each x becoming 22 - x: the tip moves from 3 to 19.
const PictureDrawing kDrawings[] = {
    {&Images::Backward, [](PictureCanvas& c) { c.polygon({3, 11, 12, 3, 12, 8, 19, 8, 19, 14, 12, 14, 12, 19}); }},
    {&Images::Forward, [](PictureCanvas& c) { c.polygon({19, 11, 10, 3, 10, 8, 3, 8, 3, 14, 10, 14, 10, 19}); }},
    {&Images::ServoHold,
     [](PictureCanvas& c) {
         c.ring(11, 11, 8, 1.6f);
         c.rect(7, 6, 3, 10);
         c.rect(12, 6, 3, 10);
     }},
};

// The comma expression draws first, then yields true for the constant.
const bool setupPicturesDrawn = (drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0])), true);

} // namespace
