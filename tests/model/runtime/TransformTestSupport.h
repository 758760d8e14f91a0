#pragma once

#include "tests/model/runtime/RuntimeTestSupport.h"

// A running model stepped through whole transform passes, its functions on the sticks.
class TransformTest : public RunningModelTest
{
protected:
    void SetUp() override
    {
        RunningModelTest::SetUp();
        // Working state that a copy of the model leaves as the last test had it.
        Model& m = model();
        m.throttleCutState = 0;
        m.statusFlags &= static_cast<uint8_t>(~(Model::STATUS_THROTTLE_LOCK | Model::STATUS_NOT_IN_POSITION));
        m.controlDifferent = 0;
        m.transmitterDifferent = 0;
        for (int i = 0; i < 4; ++i)
            host.set(i, 0);
        readControls();
    }

    // A function whose input is stick `stick` (0 ... 3), read over its full range.
    static ModelFunction* addStickFunction(short code, int stick)
    {
        ModelFunction function(code);
        function.input = proportionalControl(stick, true);
        EXPECT_EQ(model().addFunction(function), 0);
        return model().getFunctionById(code, nullptr);
    }

    static ModelServo& servo(int index) { return model().servos[static_cast<unsigned>(index)]; }

    // Gives servos 0, 1, ... the codes in order.
    static void assignServos(std::initializer_list<short> codes)
    {
        int i = 0;
        for (short code : codes)
            servo(i++).code = code;
    }

    void step(int count = 1)
    {
        readControls();
        for (int i = 0; i < count; ++i)
            model().transform(outputs, 20);
    }

    void setStick(int stick, int value) { host.set(stick, value); }

    short out(int index) { return servo(index).getLastValue(); }

    // Room for every channel, as the step gives it.
    Vector<short> outputs{cOUTPUT_CHANNELS};
};
