#include "screens/system/FormUserMenu.h"

FormUserMenu::FormUserMenu() : StandInScreen(267, 0, false)
{
}

Form* FormUserMenu::instance(void*)
{
    return new FormUserMenu();
}
