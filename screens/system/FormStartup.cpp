/*
 * Constructs the screen by handing fixed settings to its base class.
 */
#include "screens/system/FormStartup.h"

FormStartup::FormStartup() : StandInScreen(-1, 1, true)
{
}
