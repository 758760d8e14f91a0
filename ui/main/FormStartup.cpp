#include "ui/main/FormStartup.h"

int FormStartup::opened = 0;

FormStartup::FormStartup() : StandInScreen(-1, 1, true)
{
    ++opened;
}
