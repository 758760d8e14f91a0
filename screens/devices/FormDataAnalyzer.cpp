#include "screens/devices/FormDataAnalyzer.h"

FormDataAnalyzer::FormDataAnalyzer() : StandInScreen(56, 0, false)
{
}

Form* FormDataAnalyzer::instance(void*)
{
    return new FormDataAnalyzer();
}
