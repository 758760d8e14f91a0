/*
 * Gives the runtime tests a running model and short ways to add a function, reach its settings and
 * transform one value. Add a function before using the other helpers, as they look it up by code.
 */
#pragma once

#include "tests/model/ModelTestSupport.h"

// The active model running (state 4) in a steady flight mode, with helpers for functions.
class RunningModelTest : public ActiveModelTest
{
protected:
    void SetUp() override
    {
        ActiveModelTest::SetUp();
        model().state = 4;
        // Equal modes mean that no flight mode change is in progress.
        model().previousFlightMode = model().actualFlightMode;
    }

    static ModelFunction* addFunction(short code)
    {
        EXPECT_EQ(model().addFunction(ModelFunction(code)), 0);
        return model().getFunctionById(code, nullptr);
    }

    static int indexOf(short code) { return model().getFunctionIndexById(code); }

    static FunctionSpec& specOf(short code, int flightMode = 0)
    {
        return model().flightModes[flightMode].specs[static_cast<unsigned>(indexOf(code))];
    }

    static short transform(short code, short input, short dt = 20)
    {
        return model().transformFunction(model().getFunctionById(code, nullptr), indexOf(code), input, dt);
    }
};
