/*
 * Sets up a flight mode's lists and proportional inputs, and gives bounds-checked access to its
 * mix values. copyMixValues looks up the same index in both modes through mixValuesAt, so it
 * relies on their lists running in the same order.
 */
#include "model/FlightMode.h"

#include "model/ModelLists.h"

FlightMode::FlightMode()
    : label(16), modeSwitch(false, true), trimControl5(false, false), trimControl6(false, false),
      diffSwitch(true, true), brakeSwitch(true, true), brakeAdjustSwitch(true, true)
{
    reserveList(specs, cMAX_FUNCTIONS);
    reserveList(mixValues, cMAX_MIXES);
    reserveList(displayedItems, cMAX_DISPLAYED_TIMERS);
    trimControl5.makeProportional();
    trimControl6.makeProportional();
    diffSwitch.makeProportional();
    brakeSwitch.makeProportional();
    brakeAdjustSwitch.makeProportional();
    for (SwitchItem& s : gyroSwitches)
        s.makeProportional();
    for (SwitchItem& s : governorSwitches)
        s.makeProportional();
}

FunctionMix* mixValuesAt(FlightMode& mode, int index)
{
    // The negative test comes first, because the index is cast to unsigned below.
    if (index < 0 || index >= static_cast<int>(mode.mixValues.count()))
        return nullptr;
    return &mode.mixValues[static_cast<unsigned>(index)];
}

void copyMixValues(FlightMode& from, FlightMode& to, int index)
{
    const FunctionMix* source = mixValuesAt(from, index);
    FunctionMix* target = mixValuesAt(to, index);
    // When either mode lacks the index nothing is copied and the caller is not told.
    if (source && target)
        *target = *source;
}
