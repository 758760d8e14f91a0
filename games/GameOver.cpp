/*
 * Places each centred line by halving the width its text leaves free: 40 pixels on a 240-pixel
 * view start at x 100.
 */
#include "games/GameOver.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"

#include <cstdio>

namespace {

void centred(DisplayAdapter* view, int y, const char* text, Font_Enum font)
{
    view->string((view->getWidth() - Font::getFontWidth(font, text, -1)) / 2, y, text, font);
}

} // namespace

void drawGameOver(DisplayAdapter* view, uint32_t bestScore)
{
    // Room for the ten digits of 4294967295 and the terminator.
    char score[12];
    std::snprintf(score, sizeof score, "%u", static_cast<unsigned>(bestScore));
    centred(view, 70, "Game Over", FONT_BIG);
    centred(view, 94, "Best Score:", FONT_NORMAL);
    centred(view, 114, score, FONT_BIG);
    view->string(5, 5, "ESC to exit", FONT_NORMAL);
}
