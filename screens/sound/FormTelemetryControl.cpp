#include "screens/sound/FormTelemetryControl.h"

FormTelemetryControl::FormTelemetryControl() : StandInScreen(606, 0, false)
{
}

Form* FormTelemetryControl::instance(void*)
{
    return new FormTelemetryControl();
}
