#include "screens/system/FormServoTest.h"

FormServoTest::FormServoTest() : StandInScreen(75, 0, false)
{
}

Form* FormServoTest::instance(void*)
{
    return new FormServoTest();
}
