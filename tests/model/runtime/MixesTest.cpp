/*
 * Runs free mixes, which pass a share of one function's value on to another, through model passes
 * and checks what reaches the servos. A test sets sticks and switches, calls step(), then reads
 * the inputs and outputs that the pass left in the mix's connection and the resulting servo
 * values. The fixture puts two user functions on sticks 0 and 1 and lets servo 0 follow the
 * second, so out(0) shows that slave's own value plus what the mixes add. Mix indices count up
 * from 0 in the order of the addMix calls.
 */
#include "tests/model/runtime/TransformTestSupport.h"

namespace {

constexpr short kUser2 = FUNC_USER1 + 1;
constexpr short kUser3 = FUNC_USER1 + 2;

class FreeMixes : public TransformTest
{
protected:
    void SetUp() override
    {
        TransformTest::SetUp();
        addStickFunction(FUNC_USER1, 0);
        addStickFunction(kUser2, 1);
        servo(0).code = 289;  // user function 2
    }

    // A mix is split over two tables under one index: its settings are held per flight mode here,
    // while its two functions and the results of the last pass are held once per model in
    // connection().
    static FunctionMix& values(int index, int mode = 0)
    {
        return model().flightModes[mode].mixValues[static_cast<unsigned>(index)];
    }

    static FunctionMixDest& connection(int index) { return model().mixes[static_cast<unsigned>(index)]; }

    // A failing ASSERT_EQ leaves only this helper, so the calling test still runs on. Passing
    // false as the flag keeps a throttle master at its full range instead of the half range.
    static void addMix(short source, short destination, int intensity, bool flag = true)
    {
        FunctionMix mix;
        mix.intensity = static_cast<signed char>(intensity);
        ASSERT_EQ(model().addMix(mix, static_cast<FunctionCode>(source), static_cast<FunctionCode>(destination), flag), 0);
    }
};

TEST_F(FreeMixes, ShareOfTheMasterReachesTheSlavesServo)
{
    addMix(FUNC_USER1, kUser2, 50);
    setStick(0, 2000);
    setStick(1, 300);
    step();
    // The mix adds 50 % of 2000 to the slave's own 300, which makes 1300.
    EXPECT_EQ(connection(0).input1, 2000);
    EXPECT_EQ(connection(0).output1, 1000);
    EXPECT_EQ(out(0), 1300);

    // The slave's dual rate when asked for.
    for (FunctionSpec::Rates& rate : specOf(kUser2).dualRate)
        rate = {50, 50};
    // With this flag the slave's 50 % rate scales the mix as well: 1000 becomes 500, next to 300 *
    // 50 % = 150 from the slave's stick.
    values(0).flags |= FunctionMix::FLAG_SLAVE_DR;
    step();
    EXPECT_EQ(connection(0).output1, 500);
    EXPECT_EQ(out(0), 150 + 500);
}

TEST_F(FreeMixes, SwitchGainAndSwitchOverDelay)
{
    addMix(FUNC_USER1, kUser2, 50);
    values(0).switchItem = controlSwitch(22, 4000, false);
    values(0).switchDelayPositive = 10;
    host.set(22, -4000);
    setStick(0, 4000);
    step();
    EXPECT_EQ(connection(0).switchDelayed, 0) << "an off switch gives no gain, not a negative one";
    EXPECT_EQ(out(0), 0);
    // The full output would be 4000 * 50 % = 2000. With the delay of 10 each pass adds 80, or 4 %
    // of it, instead of jumping there.
    host.set(22, 4000);
    step();
    EXPECT_EQ(connection(0).output1, 80);
    step();
    EXPECT_EQ(connection(0).output1, 160);

    values(0).switchItem = proportionalControl(3, true);
    // Without clearing the delay, the gain would still creep toward its new value and one step
    // would not show the full -100 %.
    values(0).switchDelayPositive = 0;
    values(0).intensity = 100;
    setStick(3, -4000);
    setStick(0, 2000);
    step();
    EXPECT_EQ(connection(0).output1, -2000) << "a proportional switch can reverse the mix";
}

TEST_F(FreeMixes, InputsByDirectionLinksAndTrim)
{
    addStickFunction(FUNC_FLAP, 2);
    addMix(FUNC_FLAP, kUser2, 100);
    // Clearing the direction flag makes the second input the negative of the first.
    values(0).flags &= static_cast<unsigned char>(~FunctionMix::FLAG_DIRECTION);
    setStick(2, 1000);
    step();
    EXPECT_EQ(connection(0).input1, 1000);
    EXPECT_EQ(connection(0).input2, -1000);

    FlightMode& fm = model().flightModes[0];
    fm.trims[2].code = FUNC_FLAP;
    fm.trims[2].steps = 10;
    // A trim step is worth 20, so 10 steps lift the master from 1000 to 1200. The trim is added
    // before the second side is negated, hence -1200.
    values(0).flags |= FunctionMix::FLAG_MASTER_TRIM;
    step();
    EXPECT_EQ(connection(0).input1, 1200);
    EXPECT_EQ(connection(0).input2, -1200);
    values(0).flags |= FunctionMix::FLAG_DIRECTION;
    step();
    EXPECT_EQ(connection(0).input2, 1200);
}

TEST_F(FreeMixes, MirroredMasterTakesItsSecondOutput)
{
    addStickFunction(FUNC_AILERON, 2);
    // Without the symmetric flag the aileron has a mirrored second output. The test shows that the
    // direction flag alone still decides the sign of the second input.
    specOf(FUNC_AILERON).flags &= static_cast<unsigned char>(~FunctionSpec::FLAG_SYMMETRIC);
    addMix(FUNC_AILERON, kUser2, 100);
    setStick(2, 1000);
    step();
    EXPECT_EQ(connection(0).input1, 1000);
    EXPECT_EQ(connection(0).input2, 1000) << "direction set: both sides follow the output";
    values(0).flags &= static_cast<unsigned char>(~FunctionMix::FLAG_DIRECTION);
    step();
    EXPECT_EQ(connection(0).input2, -1000);
}

TEST_F(FreeMixes, SingleDirectionThrottleEntersAtHalfRange)
{
    addStickFunction(FUNC_THROTTLE, 2);
    addMix(FUNC_THROTTLE, kUser2, 100);
    // Both mixes read the same stick, so their inputs can be compared directly. The first maps
    // -4000..4000 to 0..4000, as (-4000 + 4000) / 2 = 0, and the second takes the raw value.
    addMix(FUNC_THROTTLE, kUser2, 100, false);
    setStick(2, -4000);
    step();
    EXPECT_EQ(connection(0).input1, 0);
    EXPECT_EQ(connection(1).input1, -4000);
    setStick(2, 4000);
    step();
    EXPECT_EQ(connection(0).input1, 4000);
    values(0).flags &= static_cast<unsigned char>(~FunctionMix::FLAG_DIRECTION);
    step();
    EXPECT_EQ(connection(0).input2, -4000);
}

TEST_F(FreeMixes, LinkedValuesArriveOnePassLater)
{
    addStickFunction(FUNC_ELEVATOR, 2);
    addStickFunction(FUNC_FLAP, 3);
    model().wingType = 2;
    servo(1).code = 261;
    addMix(FUNC_ELEVATOR, FUNC_FLAP, 50);
    // The slave link writes the mix into the flap's linked value, and the master link of the
    // second mix reads it. That read happens before the new link value is in place, so user
    // function 2 follows one pass behind.
    values(0).flags |= 1 << FunctionMix::SLAVE_LINK_SHIFT;
    addMix(FUNC_FLAP, kUser2, 100);
    values(1).flags |= 1 << FunctionMix::MASTER_LINK_SHIFT;
    setStick(2, 1000);
    step();
    EXPECT_EQ(model().getFunctionById(FUNC_FLAP, nullptr)->linked, 500);
    EXPECT_EQ(out(0), 0);
    EXPECT_EQ(out(1), 500) << "the flap servo takes the mix, not the link on top";
    step();
    EXPECT_EQ(out(0), 500);
    EXPECT_EQ(out(1), 500);

    // Toggling with 3 turns the link code 1 into 2. The first mix now stores -500 and the second
    // negates it, so the result is +500 again; two passes are needed for the value to travel
    // through both.
    values(0).flags ^= 3 << FunctionMix::SLAVE_LINK_SHIFT;  // subtract
    values(1).flags ^= 3 << FunctionMix::MASTER_LINK_SHIFT;  // inverted
    step(2);
    EXPECT_EQ(out(0), 500);
}

TEST_F(FreeMixes, OutputRatesPerServo)
{
    addStickFunction(FUNC_AILERON, 2);
    model().wingType = 4;
    assignServos({257, 258, 259, 260});
    addMix(FUNC_USER1, FUNC_AILERON, 100);
    // The rates are picked by the servo's place in the aileron group: 2000 * 50 % gives 1000 on
    // the second servo.
    const unsigned char rates[4] = {100, 50, 100, 50};
    for (int k = 0; k < 4; ++k)
        values(0).outputPositive[k] = rates[k];
    setStick(0, 2000);
    step();
    EXPECT_EQ(out(0), 2000);
    EXPECT_EQ(out(1), 1000);

    // Wing type 0 has a single aileron servo, so even a first rate of 50 % leaves the 2000
    // untouched.
    model().wingType = 0;
    step();
    EXPECT_EQ(out(0), 2000);
    values(0).outputPositive[0] = 50;
    step();
    EXPECT_EQ(out(0), 2000) << "one servo ignores the rates";
}

TEST_F(FreeMixes, AileronMixesPassTheDifferential)
{
    addStickFunction(FUNC_AILERON, 2);
    model().wingType = 1;
    assignServos({257, 258});
    // The left servo's 2000 is halved to 1000 as long as the mix passes through the differential.
    // Clearing the slave flag below adds the mix without it.
    model().flightModes[0].diffNegative[0] = 50;
    addMix(FUNC_USER1, FUNC_AILERON, 100);
    setStick(0, 2000);
    step();
    EXPECT_EQ(out(0), 1000);
    values(0).flags &= static_cast<unsigned char>(~FunctionMix::FLAG_SLAVE_DIFF);
    step();
    EXPECT_EQ(out(0), 2000);
}

TEST_F(FreeMixes, ManyMixesSaturateInsteadOfWrapping)
{
    // The sum of 120000 does not fit a 16-bit value. It must be clamped while adding, since a
    // wrapped sum could reach the servo limit with the wrong sign.
    for (int j = 0; j < cMAX_MIXES; ++j)
        addMix(FUNC_USER1, kUser2, 100);
    setStick(0, 4000);
    step();
    EXPECT_EQ(out(0), 5000) << "30 x 4000 held at the top, then at the 125 % limit";
    setStick(0, -4000);
    step();
    EXPECT_EQ(out(0), -5000);

    // 29 links into user function 2 and a master link that reads the sum.
    addStickFunction(kUser3, 2);
    servo(1).code = 290;
    for (int j = 0; j < cMAX_MIXES - 1; ++j)
        values(j).flags |= 1 << FunctionMix::SLAVE_LINK_SHIFT;
    // The last mix is redirected in place because the table is already full. It reads the linked
    // sum of the other 29, 116000 held at 32767, and needs the second pass to see it.
    FunctionMixDest& last = connection(cMAX_MIXES - 1);
    last.source = kUser2;
    last.destination = kUser3;
    values(cMAX_MIXES - 1).flags |= 1 << FunctionMix::MASTER_LINK_SHIFT;
    setStick(0, 4000);
    step(2);
    EXPECT_EQ(last.input1, 32767);
    EXPECT_EQ(last.output1, 32766) << "32767 / 4000 * 4000 in single precision, truncated";
    EXPECT_EQ(out(1), 5000);
}

TEST_F(FreeMixes, OutputRateAboveFullHoldsTheRange)
{
    // A saturated mix output through a 125 % servo rate must not wrap to the other sign.
    FunctionMixDest saturated;
    saturated.output1 = 32766;
    saturated.output2 = -32766;
    FunctionMix mix;
    mix.outputPositive[0] = 125;
    mix.outputNegative[1] = 125;
    // 32766 * 125 % is about 40957 and lies outside the 16-bit range, so each sign is held at its
    // own end. The last call meets no raised rate and returns 32766 unchanged.
    EXPECT_EQ(mix.getValue(saturated, 0, 2, true), 32767);
    EXPECT_EQ(mix.getValue(saturated, 1, 2, false), -32768);
    EXPECT_EQ(mix.getValue(saturated, 1, 2, true), 32766);
}

TEST_F(FreeMixes, MissingDestinationKeepsTheOutputs)
{
    addMix(FUNC_USER1, kUser3, 100);
    // A marker value: it survives the pass only if a mix without a destination function is skipped
    // before its output is written.
    connection(0).output1 = 123;
    setStick(0, 1000);
    step();
    EXPECT_EQ(connection(0).output1, 123);
    addMix(kUser3, kUser2, 100);
    // For an existing throttle, the half range would turn a value of 0 into 2000, so the 0 below
    // proves that the shift is left out.
    addMix(FUNC_THROTTLE, kUser2, 100);
    step();
    EXPECT_EQ(connection(1).input1, 0) << "a missing master gives 0";
    EXPECT_EQ(connection(2).input1, 0) << "also a missing throttle: no half-range shift";
    EXPECT_FALSE(model().isMixCounterMoving(FUNC_FLAP, FUNC_AILERON, nullptr));
    EXPECT_TRUE(model().isMixCounterMoving(FUNC_RUDDER, FUNC_FLAP, nullptr));
}

} // namespace
