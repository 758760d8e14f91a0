#include "screens/system/FormReceiverOutput.h"

FormReceiverOutput::FormReceiverOutput() : StandInScreen(79, 0, false)
{
}

Form* FormReceiverOutput::instance(void*)
{
    return new FormReceiverOutput();
}
