#pragma once

// Operations the settings call whose owners have not landed yet. Each returns the neutral
// result and goes when its owner does.

#include "graphics/ColorProfiles.h"

// Loads the Chinese glyph files; false when they could not be loaded.
bool loadChineseGlyphs();
