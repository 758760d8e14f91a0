/*
 * Creates the applications menu screen through a factory ignoring its argument.
 */
#include "screens/system/FormAppMenu.h"

FormAppMenu::FormAppMenu() : StandInScreen(549, 0, false)
{
}

Form* FormAppMenu::instance(void*)
{
    return new FormAppMenu();
}
