#pragma once

#include "ui/widgets/Link.h"

struct Image;

// Menu codes 0 ... 56; code 0 (and 54) is the empty entry: "...", no picture, no screen.
constexpr int cMENU_CODE_COUNT = 57;
constexpr short cMENU_EMPTY_MESSAGE = 25;

// Row text (message number), picture and screen factory of each menu code.
extern const short MenuLabels[cMENU_CODE_COUNT];
extern const Image* const MenuIcons[cMENU_CODE_COUNT];
extern const FormFactory MenuCodes[cMENU_CODE_COUNT];

// The table index of a stored code: codes outside 1 ... 56 give the empty entry 0.
int menuCodeIndex(int code);
