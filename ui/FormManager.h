#pragma once

#include "base/Vector.h"

#include <cstdint>

class Display;

// The screen stack and its step, as far as the model's per-step work needs it.
class FormManager
{
public:
    static FormManager* instance(Display* display);
    // One step of the model's work in the order of the firmware's main loop.
    bool tick();

private:
    FormManager();

    uint32_t lastTick_;
    bool started_;
    Vector<short> outputs_;
};
