#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The pictures of the advanced menu and the logical switch editor, drawn once at start-up.

namespace Images {

PICTURE(Microphone, 24, 24, 1)
PICTURE(DelayStepUp, 10, 16, 1)
PICTURE(DelayRampUp, 10, 16, 1)
PICTURE(DelayStepDown, 10, 16, 1)
PICTURE(DelayRampDown, 10, 16, 1)

} // namespace Images

#undef PICTURE

namespace {

// A framed tile with a microphone: a capsule on a stand.
void microphone(PictureCanvas& c)
{
    c.frame(1, 1, 22, 22, 1.4f);
    c.ellipse(12, 9, 3.2f, 5);
    c.arc(12, 11, 6, 0, 180, 1.4f);
    c.line(12, 17, 12, 20, 1.4f);
    c.line(8, 20, 16, 20, 1.4f);
}

void stepUp(PictureCanvas& c) { c.polyline({0.5f, 14, 5, 14, 5, 2, 9.5f, 2}, 1.4f); }
void rampUp(PictureCanvas& c) { c.polyline({0.5f, 14, 9.5f, 2}, 1.4f); }
void stepDown(PictureCanvas& c) { c.polyline({0.5f, 2, 5, 2, 5, 14, 9.5f, 14}, 1.4f); }
void rampDown(PictureCanvas& c) { c.polyline({0.5f, 2, 9.5f, 14}, 1.4f); }

const PictureDrawing kDrawings[] = {
    {&Images::Microphone, microphone},
    {&Images::DelayStepUp, stepUp},
    {&Images::DelayRampUp, rampUp},
    {&Images::DelayStepDown, stepDown},
    {&Images::DelayRampDown, rampDown},
};

const bool advancedPicturesDrawn =
    (drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0])), true);

} // namespace
