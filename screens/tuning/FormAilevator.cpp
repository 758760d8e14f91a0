#include "screens/tuning/FormAilevator.h"

FormAilevator::FormAilevator() : StandInScreen(385, 0, false)
{
}

Form* FormAilevator::instance(void*)
{
    return new FormAilevator();
}
