#pragma once

#include "ui/StandInScreen.h"

// The start-up question. Stand-in: it answers "start" (1) at once.
class FormStartup : public StandInScreen
{
public:
    FormStartup();

    // How many times the question was opened.
    static int opened;
};
