#include "screens/system/FormConfig.h"

FormConfig::FormConfig() : StandInScreen(57, 0, false)
{
}
