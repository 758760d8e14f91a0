/*
 * Holds the voice engine's loaded flag, which setLocale clears for whatever code it is given,
 * returning 0.
 */
#include "settings/Voice.h"

Voice::Voice() : loaded(false)
{
}

int Voice::setLocale(const char* code)
{
    loaded = false;
    return 0;
}
