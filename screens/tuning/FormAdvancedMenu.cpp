#include "screens/tuning/FormAdvancedMenu.h"

FormAdvancedMenu::FormAdvancedMenu() : StandInScreen(266, 0, false)
{
}

Form* FormAdvancedMenu::instance(void*)
{
    return new FormAdvancedMenu();
}
