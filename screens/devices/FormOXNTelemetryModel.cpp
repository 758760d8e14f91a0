#include "screens/devices/FormOXNTelemetryModel.h"

FormOXNTelemetryModel::FormOXNTelemetryModel() : StandInScreen(693, 0, false)
{
}

Form* FormOXNTelemetryModel::instance(void*)
{
    return new FormOXNTelemetryModel();
}
