/*
 * Closes the form through removeForm(), from the constructor or on escape, without touching
 * result.
 */
#include "tests/support/StandInScreen.h"

#include "settings/Locale.h"

StandInScreen::StandInScreen(int titleMessage, int64_t neutral, bool closeAtOnce) : result(neutral)
{
    // A negative number, such as -1, leaves the title unset.
    if (titleMessage >= 0)
        setTitle(locale.get(titleMessage));
    if (closeAtOnce)
        removeForm();
}

bool StandInScreen::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ESC)
        return false;
    removeForm();
    return true;
}
