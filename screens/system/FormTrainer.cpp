#include "screens/system/FormTrainer.h"

FormTrainer::FormTrainer() : StandInScreen(78, 0, false)
{
}

Form* FormTrainer::instance(void*)
{
    return new FormTrainer();
}
