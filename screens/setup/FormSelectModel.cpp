#include "screens/setup/FormSelectModel.h"

FormSelectModel::FormSelectModel(bool) : StandInScreen(59, 0, false)
{
}

Form* FormSelectModel::instance(void*)
{
    return new FormSelectModel(true);
}
