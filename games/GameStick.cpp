/*
 * Turns two stick axes into one of four directions or centred, and moves a board cursor by it. The
 * stick mode selects the control items to read, and the stronger axis decides. Nothing is kept
 * between calls, so a stick held still gives the same direction at each reading.
 */
#include "games/GameStick.h"

#include "settings/Config.h"

#include <cstdlib>

namespace GameStick {

namespace {

short slotValue(int slot)
{
    ControlItem* item = config.control.getItem(slot);
    // An absent item reads as 0, like a centred axis.
    return item ? item->getValue(true) : 0;
}

} // namespace

void read(short* horizontal, short* vertical)
{
    const SenderMode mode = config.getMode();
    const bool leftStick = mode == SENDER_MODE2 || mode == SENDER_MODE4;
    *horizontal = slotValue(leftStick ? 0 : 3);
    *vertical = slotValue(leftStick ? 1 : 2);
}

Direction direction(short horizontal, short vertical)
{
    const int h = std::abs(static_cast<int>(horizontal));
    const int v = std::abs(static_cast<int>(vertical));
    // Equal pushes give no direction, and the band edge is excluded: 1000 is still centred, 1001
    // is right.
    if (h > v) {
        if (horizontal > cDEAD_BAND)
            return STICK_RIGHT;
        if (horizontal < -cDEAD_BAND)
            return STICK_LEFT;
    } else if (v > h) {
        if (vertical > cDEAD_BAND)
            return STICK_UP;
        if (vertical < -cDEAD_BAND)
            return STICK_DOWN;
    }
    return STICK_CENTRED;
}

Direction current()
{
    short h = 0;
    short v = 0;
    read(&h, &v);
    return direction(h, v);
}

bool stepCursor(Direction pushed, int* column, int* row, int lastColumn, int lastRow, bool upRaisesRow)
{
    int dc = 0;
    int dr = 0;
    switch (pushed) {
    case STICK_RIGHT:
        dc = 1;
        break;
    case STICK_LEFT:
        dc = -1;
        break;
    case STICK_UP:
        dr = upRaisesRow ? 1 : -1;
        break;
    case STICK_DOWN:
        dr = upRaisesRow ? -1 : 1;
        break;
    default:
        return false;
    }
    // Worked out apart from the cursor, so a refused step leaves it untouched.
    const int c = *column + dc;
    const int r = *row + dr;
    if (c < 0 || c > lastColumn || r < 0 || r > lastRow)
        return false;
    *column = c;
    *row = r;
    return true;
}

} // namespace GameStick
