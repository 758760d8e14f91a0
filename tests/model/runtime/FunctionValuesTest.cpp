/*
 * Checks how a model function turns an input value into its outputs: rates, expo and curves, input
 * delays, mirrored second outputs, the throttle lock, automatic trim, and trainer and trim inputs.
 * Most tests add a function to the running model, adjust its specification or the model itself,
 * and push values through transform; the others call a specification or function directly. State
 * such as delayedInput, throttleCutState and the trim steps carries over between calls, so the
 * order of calls inside a test is part of what it checks. Full deflection is 4000 in either
 * direction and counts as 100 %.
 */
#include "settings/LocaleMessages.h"
#include "tests/model/runtime/RuntimeTestSupport.h"

#include <cstring>

namespace {

using FunctionValues = RunningModelTest;

TEST(FunctionNames, ShortNamesByCode)
{
    // Probes both edges of the named codes. 0, 30, 43 and 200 have no short name and give "...",
    // so an unknown code still yields printable text; 14 and 29 are the two ends of the U1 to U16
    // run.
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {0, "..."},  {1, "Ail"},  {4, "Thr"},  {13, "Gov"}, {14, "U1"},  {29, "U16"}, {30, "..."},
        {31, "But"}, {32, "Snp"}, {33, "Gy2"}, {34, "Gy3"}, {35, "Trm"}, {36, "TrZ"}, {37, "Mod"},
        {38, "Rol"}, {39, "Pit"}, {40, "Yaw"}, {41, "TrS"}, {42, "TrR"}, {43, "..."}, {200, "..."},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(getFunctionShortName(c.code), c.name) << c.code;
}

TEST(CurveTypes, ChooserPlacesAndNames)
{
    // Chooser places and CurveType values are numbered differently: place 2 is the 3-point curve,
    // while the name table below has "3-point" at type 8. Mixing up the two numbers selects
    // another curve.
    EXPECT_EQ(indexToCurve(2), CURVE_3_POINT);
    EXPECT_EQ(indexToCurve(6), CURVE_X_POSITIVE);
    EXPECT_EQ(curveToIndex(CURVE_9_POINT), 5);
    EXPECT_EQ(curveToIndex(CURVE_GYRO), 16);
    // The round trip shows that the first twelve places map to twelve different types.
    for (short place = 0; place < 12; ++place)
        EXPECT_EQ(curveToIndex(indexToCurve(place)), place);
    EXPECT_GT(static_cast<int>(indexToCurve(12)), 12);

    // Indexed by CurveType value, not by chooser place.
    const char* names[12] = {"Standard", "Constant",     "x>0",     "x<0",     "|x|",     "+ positive",
                             "- negative", "± symmetric", "3-point", "5-point", "7-point", "9-point"};
    for (int type = 0; type < 12; ++type)
        EXPECT_STREQ(Messages[curveTypeMessage(CurveType(type))], names[type]) << type;
    // The gyro curve has no message; -1 must not be used as an index into Messages.
    EXPECT_EQ(curveTypeMessage(CURVE_GYRO), -1);
}

// One row of the shaping table. Rates, expo and curve points are percentages. The positive side
// comes first here, the reverse of the argument order of setRawDrExpo.
struct ShapeCase {
    const char* what;
    signed char drPositive, drNegative, expoPositive, expoNegative;
    int curveType;
    signed char xs[3], ys[3];
    // When false, the input is one-sided travel that starts at -4000. With rates of 100 at the low
    // end and 50 at the top, the ends are -4000 and 2000, so input 0 lands halfway at -1000.
    bool symmetric;
    // The percentage is taken before the rate is applied: at half rate, input 2000 gives output
    // 1000 but still 50 %.
    short input, output, curvePercent;
};

TEST_F(FunctionValues, ShapingTable)
{
    // Expo 100 cubes the deflection: 2000 is 0.5, 0.5³ is 0.125, giving 500 and 12.5 %, rounded to
    // 13. Expo -100 bends the other way: 1 - 0.125 gives 3500. One-sided expo cubes the position
    // along the whole travel: 0.125 x 8000 - 4000 = -3000. A curve is limited to 125 % (5000) and
    // the rate multiplies afterwards, so 125 % of 5000 reaches 6250.
    const ShapeCase cases[] = {
        {"identity", 100, 100, 0, 0, CURVE_STANDARD, {}, {}, true, 2000, 2000, 50},
        {"identity negative", 100, 100, 0, 0, CURVE_STANDARD, {}, {}, true, -1234, -1234, -31},
        {"half rate", 50, 50, 0, 0, CURVE_STANDARD, {}, {}, true, 2000, 1000, 50},
        {"asymmetric rates", 100, 50, 0, 0, CURVE_STANDARD, {}, {}, true, -4000, -2000, -100},
        {"offset curve", 100, 100, 0, 0, CURVE_STANDARD, {}, {10}, true, 2000, 2400, 60},
        {"expo +100", 100, 100, 100, 100, CURVE_STANDARD, {}, {}, true, 2000, 500, 13},
        {"expo -100", 100, 100, -100, -100, CURVE_STANDARD, {}, {}, true, 2000, 3500, 88},
        {"expo negative side", 100, 100, 0, 100, CURVE_STANDARD, {}, {}, true, -2000, -500, -13},
        {"constant", 100, 100, 0, 0, CURVE_CONSTANT, {}, {50}, true, -3000, 2000, 50},
        {"3-point", 100, 100, 0, 0, CURVE_3_POINT, {-100, 0, 100}, {-100, 0, 50}, true, 4000, 2000, 50},
        {"3-point extended", 100, 100, 0, 0, CURVE_3_POINT, {-100, 0, 50}, {-100, 0, 50}, true, 4000, 4000, 100},
        {"curve limited", 100, 100, 0, 0, CURVE_CONSTANT, {}, {127}, true, 0, 5000, 125},
        {"rate beyond a limited curve", 125, 125, 0, 0, CURVE_CONSTANT, {}, {125}, true, 0, 6250, 125},
        {"standard limited", 125, 125, 0, 0, CURVE_STANDARD, {}, {100}, true, 4000, 6250, 125},
        {"one-sided low end", 50, 100, 0, 0, CURVE_STANDARD, {}, {}, false, -4000, -4000, -100},
        {"one-sided middle", 50, 100, 0, 0, CURVE_STANDARD, {}, {}, false, 0, -1000, 0},
        {"one-sided top", 50, 100, 0, 0, CURVE_STANDARD, {}, {}, false, 4000, 2000, 100},
        {"one-sided expo", 100, 100, 100, 0, CURVE_STANDARD, {}, {}, false, 0, -3000, -75},
    };
    for (const ShapeCase& c : cases) {
        FunctionSpec spec(FUNC_USER1);
        spec.setRawDrExpo(c.drNegative, c.drPositive, c.expoNegative, c.expoPositive, 0);
        spec.curveType = c.curveType;
        for (int i = 0; i < 3; ++i) {
            // Unlisted points are zero. The standard and constant curves take their offset or
            // level from curveY[0]: 10 adds 400.
            spec.curveX[i] = c.xs[i];
            spec.curveY[i] = c.ys[i];
        }
        short output = 0, delayed = 0, percent = 0;
        spec.getValue(c.input, 20, c.symmetric, &output, &delayed, &percent, nullptr, false);
        EXPECT_EQ(output, c.output) << c.what;
        EXPECT_EQ(percent, c.curvePercent) << c.what;
        // Without a delay the delayed value equals the raw input, not the shaped output, because
        // the delay stage comes before the shaping.
        EXPECT_EQ(delayed, c.input) << c.what;
    }
}

TEST_F(FunctionValues, InputDelayRampsAtTwentyMillisecondSteps)
{
    // Starts the ramp at the low end; the delay continues from this stored value.
    addFunction(FUNC_USER1)->delayedInput = -4000;
    FunctionSpec& spec = specOf(FUNC_USER1);
    // Delays are tenths of a second for the full travel of 8000. 10 means 1 s or 50 steps of 20
    // ms, so 160 per step; 5 on the way down means 320 per step.
    spec.delayPositive = 10;
    spec.delayNegative = 5;
    EXPECT_EQ(transform(FUNC_USER1, -4000), -4000);
    int steps = 0;
    short previous = -4000;
    // The limit of 100 steps keeps a stalled ramp from looping forever.
    while (previous != 4000 && steps < 100) {
        short now = transform(FUNC_USER1, 4000);
        ASSERT_EQ(now - previous, 160) << "step " << steps;
        previous = now;
        ++steps;
    }
    EXPECT_EQ(steps, 50);
    EXPECT_EQ(transform(FUNC_USER1, -4000), 4000 - 320);
}

TEST_F(FunctionValues, DelaysAreBypassedWhileTheFlightModeChanges)
{
    addFunction(FUNC_USER1);
    specOf(FUNC_USER1).delayPositive = 10;
    transform(FUNC_USER1, -4000);
    // A previous mode that differs from the actual one marks a change in progress, and the new
    // input then passes in one step.
    model().previousFlightMode = 1;
    EXPECT_EQ(transform(FUNC_USER1, 4000), 4000);
    EXPECT_EQ(model().applyDelay(100, -100, 50, 50, 20), 100);
    model().previousFlightMode = model().actualFlightMode;
    // With the modes equal again the ramp is back: 50 tenths for 8000 is 32 in 20 ms, so -100
    // moves to -68.
    EXPECT_EQ(model().applyDelay(100, -100, 50, 50, 20), -68);
}

TEST_F(FunctionValues, StateZeroClearsAndStateOneSeedsTheDelays)
{
    ModelFunction* aileron = addFunction(FUNC_AILERON);
    specOf(FUNC_AILERON).delayPositive = 10;
    specOf(FUNC_AILERON).delayNegative = 10;
    transform(FUNC_AILERON, 1000);

    // State 0 clears the outputs and both stored delay values, whatever the input.
    model().state = 0;
    EXPECT_EQ(transform(FUNC_AILERON, 3000), 0);
    EXPECT_EQ(aileron->output, 0);
    EXPECT_EQ(aileron->output2, 0);
    EXPECT_EQ(aileron->delayedInput, 0);
    EXPECT_EQ(aileron->delayedMirrored, 0);

    // State 1 copies the input into the delay stores. Without this seeding the output would ramp
    // up from the cleared 0 at 160 per step.
    model().state = 1;
    EXPECT_EQ(transform(FUNC_AILERON, 3000), 3000);
    EXPECT_EQ(aileron->delayedInput, 3000);
    EXPECT_EQ(aileron->delayedMirrored, -3000);
    EXPECT_EQ(aileron->output2, -3000);
}

TEST_F(FunctionValues, MirroredOutputOfAileronAndRudder)
{
    ModelFunction* aileron = addFunction(FUNC_AILERON);
    FunctionSpec& spec = specOf(FUNC_AILERON);
    // Negative rate 50, positive rate 100. The mirrored output shapes the input with its sign
    // turned, so stick 4000 uses the negative rate: -4000 x 50 % = -2000.
    spec.setRawDrExpo(50, 100, 0, 0, 0);
    transform(FUNC_AILERON, 4000);
    EXPECT_EQ(aileron->output, 4000);
    EXPECT_EQ(aileron->output2, -2000);

    // Without the symmetric flag output2 becomes the negated output, -4000, and no longer takes
    // the negative rate.
    spec.flags &= static_cast<unsigned char>(~FunctionSpec::FLAG_SYMMETRIC);
    transform(FUNC_AILERON, 4000);
    EXPECT_EQ(aileron->output2, -4000);

    // The flap's second output is not mirrored and follows the first.
    ModelFunction* flap = addFunction(FUNC_FLAP);
    transform(FUNC_FLAP, 1500);
    EXPECT_EQ(flap->output2, 1500);
    EXPECT_EQ(flap->linked, 1500);
    transform(FUNC_FLAP, 500);
    // The linked value of the last call moves to previousLinked before the new one is stored.
    EXPECT_EQ(flap->previousLinked, 1500);
    EXPECT_EQ(flap->linked2, 500);
}

TEST_F(FunctionValues, ThrottleLockHoldsIdleUntilTheStickRestsInTheIdleZone)
{
    addFunction(FUNC_THROTTLE);
    // The lock counts down one per call while the stick is in the idle zone, and holds -4000 until
    // it reaches 0.
    model().throttleCutState = 10;
    EXPECT_EQ(transform(FUNC_THROTTLE, 2000), -4000);
    EXPECT_EQ(model().throttleCutState, 10);
    // Nine calls leave the count one short of release, so the next reading outside the zone must
    // restart it at 10.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(transform(FUNC_THROTTLE, -3000), -4000);
    EXPECT_EQ(transform(FUNC_THROTTLE, -1000), -4000) << "leaving the zone starts over";
    EXPECT_EQ(model().throttleCutState, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(transform(FUNC_THROTTLE, -3000), -4000);
    EXPECT_EQ(model().throttleCutState, 0);
    // The tenth call in the zone still returns idle; the stick passes from the call after it.
    EXPECT_EQ(transform(FUNC_THROTTLE, -3000), -3000);
}

TEST_F(FunctionValues, ThrottleLockOfATwoDirectionMotorHoldsTheCentre)
{
    model().modelType = MODEL_GENERAL;
    // With this flag cleared on a general model, the motor's rest position is 0, not -4000, and
    // the idle zone lies around the centre.
    model().statusFlags &= static_cast<unsigned char>(~Model::STATUS_SINGLE_DIRECTION);
    addFunction(FUNC_THROTTLE);
    model().throttleCutState = 10;
    EXPECT_EQ(transform(FUNC_THROTTLE, 3000), 0);
    // 400 is inside the centre zone, so ten calls run the count out, and then 400 itself passes.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(transform(FUNC_THROTTLE, 400), 0);
    EXPECT_EQ(transform(FUNC_THROTTLE, 400), 400);
}

TEST_F(FunctionValues, LockHoldAndAutotrimActOnlyWhileRunning)
{
    addFunction(FUNC_THROTTLE);
    model().throttleCutState = 10;
    // In state 3 the armed lock neither holds the throttle nor counts.
    model().state = 3;
    EXPECT_EQ(transform(FUNC_THROTTLE, 2000), 2000);
    EXPECT_EQ(model().throttleCutState, 10);

    addFunction(FUNC_AILERON);
    model().flightModes[0].trims[0].code = FUNC_AILERON;
    model().statusFlags |= Model::STATUS_AUTOTRIM;
    // Marks the aileron as held. A hold would return its stored delayed input instead of 4000.
    model().functionWork = FUNC_AILERON;
    EXPECT_EQ(transform(FUNC_AILERON, 4000), 4000);
    EXPECT_EQ(model().flightModes[0].trims[0].steps, 0);
}

TEST_F(FunctionValues, HeldFunctionKeepsItsDelayedInput)
{
    addFunction(FUNC_ELEVATOR);
    transform(FUNC_ELEVATOR, 1200);
    // functionWork names the function being held: it keeps returning the delayed input of 1200 and
    // ignores the stick. 0 releases it.
    model().functionWork = FUNC_ELEVATOR;
    EXPECT_EQ(transform(FUNC_ELEVATOR, -4000), 1200);
    model().functionWork = 0;
    EXPECT_EQ(transform(FUNC_ELEVATOR, -4000), -4000);
}

TEST_F(FunctionValues, AutomaticTrimStepsFasterTheFurtherTheStickIsHeld)
{
    addFunction(FUNC_AILERON);
    TrimParams& trim = model().flightModes[0].trims[0];
    trim.code = FUNC_AILERON;
    model().statusFlags |= Model::STATUS_AUTOTRIM;

    // At full deflection the trim moves on calls 1, 3 and 5.
    for (int i = 0; i < 5; ++i)
        transform(FUNC_AILERON, 4000);
    EXPECT_EQ(trim.steps, 3) << "at once, then every second step";

    // A small deflection clears the work counter, so the next large one steps at once again.
    transform(FUNC_AILERON, 300);
    EXPECT_EQ(model().trimWork[0], 0);
    // Half deflection waits four times as long, eight calls instead of two. Calls 1 and 9 step
    // down, taking the trim from 3 to 1.
    for (int i = 0; i < 9; ++i)
        transform(FUNC_AILERON, -2000);
    EXPECT_EQ(trim.steps, 1) << "at once, then after a quarter of the rate at half deflection";

    model().statusFlags &= static_cast<unsigned char>(~Model::STATUS_AUTOTRIM);
    transform(FUNC_AILERON, 4000);
    EXPECT_EQ(trim.steps, 1);
    EXPECT_EQ(model().trimWork[0], 0);
}

TEST_F(FunctionValues, AutomaticTrimFollowsAReversedInput)
{
    ModelFunction* aileron = addFunction(FUNC_AILERON);
    // The trim's direction follows the sign of the value given to transform: with the reversed
    // control, -4000 still steps down.
    aileron->input = proportionalControl(0, true, true);
    model().flightModes[0].trims[0].code = FUNC_AILERON;
    model().statusFlags |= Model::STATUS_AUTOTRIM;
    transform(FUNC_AILERON, -4000);
    EXPECT_EQ(model().flightModes[0].trims[0].steps, -1);
}

TEST_F(FunctionValues, AutomaticTrimNeedsACentredInputAndItsSwitch)
{
    ModelFunction* aileron = addFunction(FUNC_AILERON);
    TrimParams& trim = model().flightModes[0].trims[0];
    trim.code = FUNC_AILERON;
    model().statusFlags |= Model::STATUS_AUTOTRIM;

    aileron->input = proportionalControl(0, false);
    transform(FUNC_AILERON, 4000);
    EXPECT_EQ(trim.steps, 0) << "a half-range input is not trimmed";

    aileron->input = proportionalControl(0, true);
    // Source 127 is constantly on, so inverting it gives a switch that is constantly off.
    model().autotrimSwitch = sourceItem(127, 0, true);
    transform(FUNC_AILERON, 4000);
    EXPECT_EQ(trim.steps, 0) << "the switch is off";
    model().autotrimSwitch = sourceItem(127);
    transform(FUNC_AILERON, 4000);
    EXPECT_EQ(trim.steps, 1);

    addFunction(FUNC_THROTTLE);
    // Points the same trim at the throttle, with the switch on and the stick full, so the
    // function's code alone prevents the step.
    trim.code = FUNC_THROTTLE;
    transform(FUNC_THROTTLE, 4000);
    EXPECT_EQ(trim.steps, 1) << "never on the throttle";
}

TEST_F(FunctionValues, GyroAndGovernorSwitchesShiftTheirCurvePoints)
{
    addFunction(FUNC_GYRO);
    FunctionSpec& gyro = specOf(FUNC_GYRO);
    EXPECT_EQ(gyro.curveType, CURVE_GYRO);
    // Reads the constant source proportionally, as a full 4000, so the whole shift in curveY[3]
    // applies.
    model().flightModes[0].gyroSwitches[0] = sourceItem(127, 0, false, true, true);
    // A shift of 40 % is 1600, which takes the left point from -2000 to -400. With 80 % it would
    // reach 1200, but the gyro stops at 0.
    gyro.curveY[3] = 40;
    EXPECT_EQ(transform(FUNC_GYRO, -4000), -400);
    gyro.curveY[3] = 80;
    EXPECT_EQ(transform(FUNC_GYRO, -4000), 0) << "a shifted point does not change its sign";

    addFunction(FUNC_GOVERNOR);
    FunctionSpec& governor = specOf(FUNC_GOVERNOR);
    model().flightModes[0].governorSwitches[0] = sourceItem(127, 0, false, true, true);
    // 120 % is 4800: the left point moves from -4000 to 800, past zero.
    governor.curveY[3] = 120;
    EXPECT_EQ(transform(FUNC_GOVERNOR, -4000), 800) << "the governor may cross zero";

    addFunction(FUNC_GYRO2);
    // Switch 4 belongs to the second gyro and goes with curveY[4], its middle point. Input 0 reads
    // that point: 30 % of 4000 is 1200.
    model().flightModes[0].gyroSwitches[4] = sourceItem(127, 0, false, true, true);
    specOf(FUNC_GYRO2).curveY[4] = 30;
    EXPECT_EQ(transform(FUNC_GYRO2, 0), 1200);
}

TEST_F(FunctionValues, TwoPositionSwitchSelectsPositionOneWhenOn)
{
    FunctionSpec spec(FUNC_USER1);
    float x = 0;
    // With no switch assigned, position 0 applies.
    EXPECT_EQ(spec.getExpoIndex(&x), 0);
    EXPECT_FLOAT_EQ(x, 1.0f);
    spec.dualRateSwitch = sourceItem(127);
    EXPECT_EQ(spec.getExpoIndex(&x), 1);
    spec.dualRateSwitch = sourceItem(127, 0, true);
    EXPECT_EQ(spec.getExpoIndex(&x), 0);
    EXPECT_FLOAT_EQ(x, -1.0f);

    spec.setRawDrExpo(40, 60, 0, 0, 0);
    spec.setRawDrExpo(70, 80, 10, 20, 1);
    spec.setRawDrExpo(90, 100, 30, 40, 2);
    signed char dn, dp, en, ep;
    // Without an index the values of the current position are read, here 0 because the switch is
    // off.
    spec.getRawDrExpo(&dn, &dp, &en, &ep);
    EXPECT_EQ(dp, 60);
    // An index beyond the three positions falls back to position 0.
    spec.getRawDrExpo(&dn, &dp, &en, &ep, 7);
    EXPECT_EQ(dn, 40);
    spec.getRawDrExpo(&dn, &dp, &en, &ep, 2);
    EXPECT_EQ(dn, 90);
    EXPECT_EQ(ep, 40);
}

TEST_F(FunctionValues, ProportionalSwitchReachesPositionTwo)
{
    FunctionSpec spec(FUNC_USER1);
    float x = 0;
    spec.dualRateSwitch = sourceItem(127, 0, false, true, true);
    EXPECT_EQ(spec.getExpoIndex(&x), 2);

    spec.dualRateSwitch = proportionalControl(0, true);
    const struct {
        // Both limits, 3000 and -3000, still belong to the middle position.
        int raw;
        int position;
    } cases[] = {{3500, 2}, {3000, 1}, {0, 1}, {-3000, 1}, {-3001, 0}, {-4000, 0}};
    for (const auto& c : cases) {
        setControl(0, c.raw);
        EXPECT_EQ(spec.getExpoIndex(&x), c.position) << c.raw;
    }
}

TEST_F(FunctionValues, SmoothDualRateBlendsBetweenThePositions)
{
    addFunction(FUNC_USER1);
    FunctionSpec& spec = specOf(FUNC_USER1);
    spec.setRawDrExpo(50, 50, 0, 0, 0);
    spec.setRawDrExpo(100, 100, 0, 0, 1);
    spec.setRawDrExpo(120, 120, 0, 0, 2);
    spec.dualRateSwitch = proportionalControl(0, true);
    // Half way between positions 0 and 1. Blending 50 % and 100 % gives 75 %, or 3000 at full
    // input; unblended, the middle position's 100 % applies.
    setControl(0, -2000);
    EXPECT_EQ(transform(FUNC_USER1, 4000), 4000) << "without SmthDR the position decides";
    spec.flags |= FunctionSpec::FLAG_SMOOTH_DR;
    EXPECT_EQ(transform(FUNC_USER1, 4000), 3000);
    // Half way between positions 1 and 2: 110 %, so the output is 4400.
    setControl(0, 2000);
    EXPECT_EQ(transform(FUNC_USER1, 4000), 4400);
    float negative = 0, positive = 0;
    // getRawDr returns the position, still 1, and writes the blended rates as factors.
    EXPECT_EQ(spec.getRawDr(&negative, &positive), 1);
    EXPECT_FLOAT_EQ(positive, 1.1f);
}

TEST_F(FunctionValues, AShortSpecificationListGrowsWithDefaults)
{
    ModelFunction function(FUNC_USER1);
    FlightMode& mode = model().flightModes[0];
    ASSERT_EQ(mode.specs.count(), 0u);
    // Using specification 3 of an empty list creates entries 0 to 3. The defaults leave the value
    // unchanged.
    EXPECT_EQ(model().transformFunction(&function, 3, 2500, 20), 2500);
    EXPECT_EQ(mode.specs.count(), 4u);
    EXPECT_EQ(function.output2, 2500);
}

TEST_F(FunctionValues, TrainerInputAndTrimControl)
{
    ModelFunction function(FUNC_AILERON);
    function.input = sourceItem(127, 0, false, true, true);
    // updateInputs must run first: it stores the function's own input, to which the trainer share
    // is added below.
    EXPECT_EQ(function.updateInputs(), 4000);
    EXPECT_EQ(function.updateTrainerInputs(2000), 4000) << "trainer off";
    function.flags |= ModelFunction::FLAG_TRAINER;
    function.trainerValue = 50;
    // 50 % of -2000 is added to the own 4000, giving 3000. The next call would reach 6000 and is
    // cut to 4000.
    EXPECT_EQ(function.updateTrainerInputs(-2000), 3000);
    EXPECT_EQ(function.updateTrainerInputs(4000), 4000) << "limited";
    // In replace mode the own input drops out and just the trainer share remains.
    function.flags |= ModelFunction::FLAG_TRAINER_REPLACES;
    EXPECT_EQ(function.updateTrainerInputs(-2000), -1000);

    EXPECT_EQ(function.getTrimValue(), 0);
    function.trimControl = sourceItem(127, 0, false, true, true);
    // The full control of 4000 is scaled by trimMax: 2000 at its default, 33 % of 4000 = 1320
    // below.
    EXPECT_EQ(function.getTrimValue(), 2000);
    function.trimMax = 33;
    EXPECT_EQ(function.getTrimValue(), 1320);
}

} // namespace
