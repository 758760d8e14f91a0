/*
 * Keeps the menu cursor rows and the symmetric switch in variables shared by all screens, so they
 * outlast the individual forms.
 */
#include "ui/main/MenuState.h"

namespace {

constexpr int kLevels = 3;
// 255 stored as a signed byte: no row.
signed char MenuLevels[kLevels] = {-1, -1, -1};
unsigned char SymmetricDisplay = 1;

} // namespace

signed char TGetMenu(int level)
{
    return level >= 0 && level < kLevels ? MenuLevels[level] : static_cast<signed char>(-1);
}

void TSetMenu(int level, int row)
{
    // Other levels are ignored; rows are stored as signed char, so they must stay below 128.
    if (level >= 0 && level < kLevels)
        MenuLevels[level] = static_cast<signed char>(row);
}

void TResetMenu()
{
    for (signed char& level : MenuLevels)
        level = -1;
}

unsigned char SymmetricDisp_Toggle()
{
    SymmetricDisplay = SymmetricDisplay ? 0 : 1;
    return SymmetricDisplay;
}

unsigned char SymmetricDisp_Get()
{
    return SymmetricDisplay;
}
