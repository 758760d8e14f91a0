#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/FunctionMix.h"
#include "model/ModelFunction.h"
#include "model/ModelLimits.h"
#include "model/SnapRoll.h"
#include "model/SwitchItem.h"
#include "model/TimerTelemList.h"
#include "model/TrimParams.h"

class Model;

// A curve over the airbrake level: type and two rows of points.
struct BrakeCurve {
    int type;
    signed char x[cCURVE_POINTS];
    signed char y[cCURVE_POINTS];
};

// One flight mode: its function specifications, mix values, main-screen items, trims and
// wing, heli and snap-roll settings.
class FlightMode
{
public:
    unsigned short id = 0;
    String label;
    // As ModelFunction::labelGiven.
    bool labelGiven = false;
    short delay = 0;
    SwitchItem modeSwitch;
    char announcement[15] = {};
    Vector<FunctionSpec> specs;
    Vector<FunctionMix> mixValues;
    Vector<TimerTelemList> displayedItems;
    TrimParams trims[cMAX_TRIMS];
    SwitchItem trimControl5;
    SwitchItem trimControl6;
    signed char diffPositive[4] = {100, 100, 100, 100};
    signed char diffNegative[4] = {100, 100, 100, 100};
    signed char diffValue = 0;
    SwitchItem diffSwitch;
    short brakeMix[12] = {};
    SwitchItem brakeSwitch;
    unsigned char brakeDelayUp = 0;
    unsigned char brakeDelayDown = 0;
    unsigned char brakeOffset = 0;
    signed char brakeDiff[4] = {};
    unsigned char brakeSmooth = 0;
    BrakeCurve brakeElevatorCurve = {CURVE_STANDARD, {}, {}};
    SwitchItem brakeAdjustSwitch;
    signed char brakeAdjust[4] = {};
    SnapRoll snapRoll;
    SwitchItem gyroSwitches[9];
    SwitchItem governorSwitches[3];
    signed char tailMix[8] = {50, 50, 50, 50, 50, 50, 50, 50};

    FlightMode();
    FlightMode(const FlightMode&) = delete;
    FlightMode& operator=(const FlightMode&) = default;

    // A value through the differential of aileron servo index (0 ... 3) with the airbrake's
    // extra differential; 0 for another index.
    short getAileronDiffered(Model* model, short value, short index, bool right);

    // In a heli model the first five bytes of brakeMix hold the throttle limiter.
    unsigned char* throttleLimiter() { return reinterpret_cast<unsigned char*>(brakeMix); }
};

// The mix at index in a flight mode's value list; null outside it.
FunctionMix* mixValuesAt(FlightMode& mode, int index);
// Copies a mix's whole value record from one flight mode into another.
void copyMixValues(FlightMode& from, FlightMode& to, int index);
