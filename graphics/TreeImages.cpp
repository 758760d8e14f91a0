#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The branch that ties a dependent row to the row above it.

namespace Images {

PICTURE(TreeL, 14, 18, 1)

} // namespace Images

#undef PICTURE

namespace {

// A vertical stem from the top that turns right at mid-height and ends in a small arrow head.
void treeL(PictureCanvas& c)
{
    c.polyline({4, 0, 4, 10, 11, 10}, 1.6f);
    c.polygon({9, 7, 13, 10, 9, 13});
}

const PictureDrawing kDrawings[] = {
    {&Images::TreeL, treeL},
};

const bool treePicturesDrawn = (drawPictureTable(kDrawings, 1), true);

} // namespace
