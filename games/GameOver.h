#pragma once

#include <cstdint>

class DisplayAdapter;

// The closing screen of Snake and the falling-blocks game: "Game Over", the best score and how
// to leave, the first three centred.
void drawGameOver(DisplayAdapter* view, uint32_t bestScore);
