#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

// The scale above the vario's tone bar: ticks from -100 to +100 in steps of 25, long at the ends
// and the centre; drawn once at start-up.

namespace Images {

PICTURE(Vario, 202, 6, 1)

} // namespace Images

#undef PICTURE

namespace {

constexpr int cTICKS = 9;
constexpr float cSPACING = 25.0f;
constexpr float cHEIGHT = 6.0f;

float tickLength(int i)
{
    if (i == 0 || i == cTICKS / 2 || i == cTICKS - 1)
        return cHEIGHT;
    return i % 2 == 0 ? 4.0f : 2.0f;
}

void scale(PictureCanvas& c)
{
    for (int i = 0; i < cTICKS; ++i) {
        const float x = i * cSPACING;
        const float h = tickLength(i);
        c.rect(x, cHEIGHT - h, 2, h);
    }
}

const PictureDrawing kDrawings[] = {
    {&Images::Vario, scale},
};

const bool varioPictureDrawn = (drawPictureTable(kDrawings, 1), true);

} // namespace
