#include "viewers/FormExplorer.h"

FormExplorer::FormExplorer() : StandInScreen(704, 0, false)
{
}

Form* FormExplorer::instance(void*)
{
    return new FormExplorer();
}
