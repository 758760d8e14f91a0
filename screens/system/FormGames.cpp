#include "screens/system/FormGames.h"

FormGames::FormGames() : StandInScreen(510, 0, false)
{
}

Form* FormGames::instance(void*)
{
    return new FormGames();
}
