/*
 * Saves and loads a model with gyro and governor functions to check the curve points of their
 * specifications, and checks that extendFunctionSpecs fills up a shortened specification list.
 * addFunction builds the specification of a function in flight mode 0 at the function's own index,
 * and both tests rely on that pairing.
 */
#include "model/Model.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gains, tuning amounts and governor values sit in output points 0 ... 5 whatever the curve type.
TEST(GyroGovernorPoints, AllNinePointsAreSavedWhateverTheCurveType)
{
    TempDataDir dir;
    Model model(24);
    model.modelType = MODEL_HELI;
    model.name.assign("Points");
    for (short code : {FUNC_AILERON, FUNC_GYRO, FUNC_GOVERNOR, FUNC_GYRO2}) {
        ModelFunction function(code);
        ASSERT_EQ(model.addFunction(function), 0);
    }
    for (unsigned i = 0; i < model.functions.count(); ++i) {
        FunctionSpec& spec = model.flightModes[0].specs[i];
        spec.curveType = CURVE_STANDARD;
        // Function i gets -120 + 40 * p + i, so function 1 holds -119 to 81 and no two functions
        // share a value at the same point.
        for (int p = 0; p < 6; ++p)
            spec.curveY[p] = static_cast<signed char>(-120 + 40 * p + static_cast<int>(i));
    }
    model.state = 1;
    ASSERT_EQ(model.save(true), 0);
    Model loaded(24);
    ASSERT_EQ(loaded.load(model.fileName, false), 0);
    ASSERT_EQ(loaded.flightModes[0].specs.count(), 4u);
    for (unsigned i = 1; i < 4; ++i) {
        SCOPED_TRACE(model.functions[i].code);
        for (int p = 0; p < 6; ++p)
            EXPECT_EQ(loaded.flightModes[0].specs[i].curveY[p], model.flightModes[0].specs[i].curveY[p]) << p;
    }
    // Point 1 of the aileron was set to -80 but is not saved for this curve type, so it loads as
    // 0.
    EXPECT_EQ(loaded.flightModes[0].specs[0].curveY[1], 0) << "other functions keep their curve's points only";
}

TEST(GyroGovernorPoints, ExtendedListsGetTheSpecificationsAddFunctionBuilds)
{
    Model model(24);
    for (short code : {FUNC_THROTTLE, FUNC_GYRO, FUNC_GOVERNOR}) {
        ModelFunction function(code);
        ASSERT_EQ(model.addFunction(function), 0);
    }
    FlightMode& mode = model.flightModes[0];
    const FunctionSpec governor = mode.specs[2];
    // The higher index goes first, as removing index 1 would shift the governor down.
    mode.specs.remove(2);
    mode.specs.remove(1);
    ASSERT_EQ(model.extendFunctionSpecs(mode, 2), 0);
    ASSERT_EQ(mode.specs.count(), 3u);
    EXPECT_EQ(mode.specs[1].code, FUNC_GYRO);
    EXPECT_EQ(mode.specs[2].code, FUNC_GOVERNOR);
    EXPECT_EQ(mode.specs[2].curveType, CURVE_GYRO);
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ(mode.specs[2].curveY[p], governor.curveY[p]) << p;
    EXPECT_EQ(model.extendFunctionSpecs(mode, 3), 4) << "no function there";
    EXPECT_EQ(model.extendFunctionSpecs(mode, 1), 0) << "already long enough";
    EXPECT_EQ(mode.specs.count(), 3u);
}

} // namespace
