#include "screens/sound/FormVoiceOutput.h"

FormVoiceOutput::FormVoiceOutput() : StandInScreen(474, 0, false)
{
}

Form* FormVoiceOutput::instance(void*)
{
    return new FormVoiceOutput();
}
