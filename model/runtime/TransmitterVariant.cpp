#include "model/runtime/TransmitterVariant.h"

// Stand-in until the transmitter variant answers land; the emulated RV-24 answers true.
bool shutDownWhenCharging()
{
    return true;
}
