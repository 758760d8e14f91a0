/*
 * Translates function codes into short names and sets the starting state of functions and of their
 * flight-mode settings. The constructors delegate to one another, so the shared defaults are set
 * in one place.
 */
#include "model/ModelFunction.h"

const char* const FUNC_NAMES[cFUNC_NAMES_COUNT] = {
    "...", "Ail", "Ele", "Rud", "Thr", "Brk", "Flp", "Gea", "Rol", "Pit", "Col",
    "Yaw", "Gy1", "Gov", "U1",  "U2",  "U3",  "U4",  "U5",  "U6",  "U7",  "U8",
    "U9",  "U10", "U11", "U12", "U13", "U14", "U15", "U16", "...", "But", "Snp",
    "Gy2", "Gy3", "Trm", "TrZ", "Mod", "Rol", "Pit", "Yaw", "TrS", "TrR",
};

const char* getFunctionShortName(int code)
{
    // A code outside 0 … 42 yields the "..." entry, so the table is never read past its ends.
    if (code < 0 || code >= cFUNC_NAMES_COUNT)
        return FUNC_NAMES[0];
    return FUNC_NAMES[code];
}

ModelFunction::ModelFunction()
    : label(19), input(true, true), trimControl(true, true)
{
    trimControl.makeProportional();
}

ModelFunction::ModelFunction(short functionCode)
    : ModelFunction()
{
    code = functionCode;
}

FunctionSpec::FunctionSpec()
    : FunctionSpec(0)
{
}

FunctionSpec::FunctionSpec(short functionCode)
    : code(functionCode), dualRateSwitch(true, false)
{
    flags = FLAG_SYMMETRIC;
    // Throttle is the one code that starts without FLAG_FM_DELAY.
    if (functionCode != FUNC_THROTTLE)
        flags |= FLAG_FM_DELAY;
}
