#include "voicerec/FormVoiceCommand.h"

#include <new>

FormVoiceCommand::FormVoiceCommand() : StandInScreen(649, 0, false)
{
}

Form* FormVoiceCommand::instance(void*)
{
    return new (std::nothrow) FormVoiceCommand();
}
