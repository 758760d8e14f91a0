/*
 * Drives the butterfly (airbrake) screens with key presses and direct widget callbacks, then
 * checks what arrives in the flight modes, the runtime value, the servos and the saved file. A
 * test first builds a running model whose butterfly and adjustment controls sit on two host
 * sliders, then opens a screen, edits, and reads the result from the shared config.model. In
 * brakeMix the aileron values start at index 0, the flap values at index 4, and index 8 is the
 * elevator. KEY_1 to KEY_4 act on buttons[0] to buttons[3] of the top screen. Building again
 * replaces the model's settings, so a test with several builds opens its screens anew after each.
 */
#include "graphics/Images.h"
#include "screens/tuning/FormAirbrAileron.h"
#include "screens/tuning/FormAirbrElevator.h"
#include "screens/tuning/FormAirbrTuning.h"
#include "screens/tuning/FormAirbrake.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Curvebox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <cstring>
#include <string>

namespace {

// Slots count from 0 while switch ids count from 1, so this slot appears in a flight mode as id 5.
constexpr int cBRAKE_SLOT = 4;
constexpr int cADJUST_SLOT = 5;

// Adds the butterfly set-up and the key sequences for editing boxes to the tuning fixture. The
// helpers act on whatever form is on top, so a test must open its screen and focus a line before
// it edits.
class Butterfly : public TuningFixture
{
protected:
    // The symmetric setting is not part of the model that a test builds. Some tests here switch it
    // off, and without this reset the next one would start with edits that move a single column.
    void TearDown() override { setSymmetric(true); }

    // A proportional control on a host slot.
    static SwitchItem slider(int slot)
    {
        SwitchItem item(true, false);
        // The id is the slot plus one: slot 4 gives id 5, which the tests compare with
        // brakeSwitch.id.
        item.loadSwitch(static_cast<short>(slot + 1), -1, false, true, true, false, 0, false);
        return item;
    }
    // Returns a reference into the live model, so a later call sees what a screen has written in
    // the meantime.
    static FlightMode& mode(int index) { return config.model.flightModes[index]; }
    // A running aeroplane of a wing type; the butterfly on its slider (at rest: -4000), the
    // adjustment control on another (centred).
    void buildWing(int wing, const std::function<void(Model&)>& extra = nullptr)
    {
        // Both controls go into all flight modes, so the butterfly does not depend on which mode
        // is active.
        buildRunning(MODEL_AERO, wing, 0, [&](Model& m) {
            for (int i = 0; i < m.flightModeCount; ++i) {
                m.flightModes[i].brakeSwitch = slider(cBRAKE_SLOT);
                m.flightModes[i].brakeAdjustSwitch = slider(cADJUST_SLOT);
            }
            // Runs after the sliders are assigned, so a test can replace or clear them here. The
            // empty default is skipped, because calling an empty std::function throws.
            if (extra)
                extra(m);
        });
        // The sticks are set after the build so that a second buildWing in the same test also
        // starts from rest, whatever position the first part left them in.
        stick(cBRAKE_SLOT, -4000);
        stick(cADJUST_SLOT, 0);
    }
    // Focuses a line of the top screen's frame.
    void focusLine(int line)
    {
        Form* form = top();
        // The line is the index of a component in the frame. The form is fetched before the lambda
        // is queued and captured by value.
        onFirmware([form, line] { form->getComponent()->setFocus(true, line); });
    }
    // Edits the focused box by n steps (negative: down) and commits.
    void editBy(int n)
    {
        tap(KEY_ENTER);
        // The sign picks the key and the magnitude the number of presses: -3 becomes three times
        // KEY_DOWN.
        tap(n > 0 ? KEY_UP : KEY_DOWN, n > 0 ? n : -n);
        tap(KEY_ENTER);
    }
    // The same for the first box of a row of several: ENTER enters the row first.
    void editFirstBy(int n)
    {
        tap(KEY_ENTER);
        // The row's first box has the focus once the row is entered, so the plain edit sequence
        // then applies to it.
        editBy(n);
    }
    void tick(Form* form)
    {
        // Calls the form's timer callback directly, so a test can refresh key labels and states at
        // a known moment before it reads them.
        onFirmware([form] { form->timerCallback(); });
    }
    std::string bracket(FormAirbrAileron* screen, FormAirbrAileron::Kind kind, int j)
    {
        char text[16] = {};
        // The lambda writes into a local buffer by reference, so this relies on onFirmware
        // returning only after the lambda has run.
        onFirmware([&] { screen->bracketText(kind, j, text, sizeof text); });
        return text;
    }
};

TEST_F(Butterfly, ScreensCloseAtOnceUnlessWingedAeroplane)
{
    struct Case
    {
        const char* name;
        int type;
        int wing;
        bool stays;
    };
    // The helicopter has a valid wing type and the first aeroplane a valid model type, so both
    // conditions are shown to matter separately.
    const Case cases[] = {
        {"aeroplane, wing type 0", MODEL_AERO, 0, false},
        {"helicopter", MODEL_HELI, 1, false},
        {"aeroplane, wing type 1", MODEL_AERO, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildRunning(c.type, c.wing, 0);
        // Taken anew for each model. A screen that refuses the model closes itself, so the count
        // comes back to this number; one that stays adds exactly 1.
        const int base = formsOpen();
        open(FormAirbrake::instance(nullptr));
        EXPECT_EQ(formsOpen(), base + (c.stays ? 1 : 0));
        // ESC is pressed only if the screen stayed open; otherwise the key would go to the form
        // underneath.
        if (c.stays)
            tap(KEY_ESC);
        open(new FormAirbrAileron(&config.model));
        EXPECT_EQ(formsOpen(), base + (c.stays ? 1 : 0));
        if (c.stays)
            tap(KEY_ESC);
        open(new FormAirbrElevator(&config.model));
        EXPECT_EQ(formsOpen(), base + (c.stays ? 1 : 0));
        if (c.stays)
            tap(KEY_ESC);
        open(new FormAirbrTuning(&config.model));
        EXPECT_EQ(formsOpen(), base + (c.stays ? 1 : 0));
        if (c.stays)
            tap(KEY_ESC);
        EXPECT_EQ(formsOpen(), base);
    }
}

TEST_F(Butterfly, OffsetDelaysAndControlReachTheRuntime)
{
    // Undoes the brake control that buildWing has just assigned and clears the global flag, so the
    // test starts without a control and with edits limited to the shown mode.
    buildWing(1, [](Model& m) {
        for (int i = 0; i < m.flightModeCount; ++i)
            m.flightModes[i].brakeSwitch = SwitchItem();
        m.globalFlags = static_cast<uint8_t>(m.globalFlags & ~Model::GLOBAL_AIRBRAKE);
    });
    FormAirbrake* screen = open(new FormAirbrake(&config.model));
    ASSERT_NE(screen, nullptr);
    auto* headings = static_cast<Row*>(screen->rootFrame->getComponent(0));
    auto* delayHeading = static_cast<Label*>(headings->getComponent(2));
    EXPECT_STREQ(delayHeading->text.c_str(), " - Delay +");
    EXPECT_TRUE(delayHeading->alignCenter) << "the heading stands centred over both delays";
    stick(cBRAKE_SLOT, 4000);
    EXPECT_EQ(config.model.airbrakeWork[0], 0) << "no control, no butterfly";

    // The control, offset and both delays go into the shown mode together.
    onFirmware([screen] {
        screen->control->item = slider(cBRAKE_SLOT);
        screen->delayDown->setValue(250, true);
        screen->offset->setValue(100, true);
        screen->control->callback(screen->control->context, screen->control);
    });
    EXPECT_EQ(mode(0).brakeSwitch.id, cBRAKE_SLOT + 1);
    EXPECT_EQ(mode(0).brakeOffset, 100);
    // The value needs the full unsigned byte; 250 would not fit in a signed one.
    EXPECT_EQ(mode(0).brakeDelayDown, 250);
    EXPECT_EQ(mode(0).brakeDelayUp, 0);
    EXPECT_FALSE(mode(1).brakeSwitch.isAssigned()) << "single scope: the other modes stay";
    String shown;
    // The delay is held in tenths, so the stored 250 is displayed as 25.0.
    screen->delayDown->getValueText(shown);
    EXPECT_NE(std::string(shown.c_str()).find("25.0"), std::string::npos) << shown.c_str();

    stick(cBRAKE_SLOT, 4000, 10);
    EXPECT_EQ(config.model.airbrakeWork[0], 0) << "offset 100 keeps the butterfly at 0";

    // Both limits go back to 0 before the stick is tried again. With no offset and no delay left,
    // full stick 4000 must give the runtime value 4000 unchanged.
    change(screen->offset, static_cast<short>(0));
    change(screen->delayDown, static_cast<short>(0));
    stick(cBRAKE_SLOT, 4000, 3);
    EXPECT_EQ(config.model.airbrakeWork[0], 4000);
}

TEST_F(Butterfly, GlobalCopiesEveryButterflyField)
{
    // Mode 0 gets different numbers in neighbouring fields (mix 10 to 21, delays 5 and 6, offset
    // 7), so a field that is left out or copied into the wrong place shows up in the comparison
    // below.
    buildWing(1, [](Model& m) {
        m.globalFlags = static_cast<uint8_t>(m.globalFlags & ~Model::GLOBAL_AIRBRAKE);
        FlightMode& fm = m.flightModes[0];
        for (int k = 0; k < 12; ++k)
            fm.brakeMix[k] = static_cast<short>(10 + k);
        fm.brakeDelayUp = 5;
        fm.brakeDelayDown = 6;
        fm.brakeOffset = 7;
        fm.brakeDiff[1] = -8;
        fm.brakeSmooth = 1;
        fm.brakeElevatorCurve = {CURVE_3_POINT, {0, 40, 100}, {0, -30, 60}};
        fm.brakeAdjustSwitch = slider(cFIRST_MODE_SLOT + 3);
        const signed char adjust[4] = {1, 2, 3, 4};
        std::memcpy(fm.brakeAdjust, adjust, sizeof adjust);
    });
    FormAirbrake* screen = open(new FormAirbrake(&config.model));
    EXPECT_EQ(screen->scopeIcon->image, &Images::Single);
    // Setting the tick alone changes nothing yet: the callback raises a yes/no question, and the
    // flag and the copies are checked only after KEY_5 has answered it.
    onFirmware([screen] {
        screen->scopeIcon->selected = true;
        screen->scopeIcon->callback(screen->scopeIcon->context, screen->scopeIcon);
    });
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    EXPECT_EQ(screen->scopeIcon->image, &Images::Global);
    EXPECT_TRUE(config.model.globalFlags & Model::GLOBAL_AIRBRAKE);
    // Mode 0 is the shown mode and the source of the copy, so the loop starts at 1.
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(mode(i).brakeMix, mode(0).brakeMix, sizeof mode(0).brakeMix), 0);
        EXPECT_EQ(mode(i).brakeDelayUp, 5);
        EXPECT_EQ(mode(i).brakeDelayDown, 6);
        EXPECT_EQ(mode(i).brakeOffset, 7);
        EXPECT_EQ(mode(i).brakeDiff[1], -8);
        EXPECT_EQ(mode(i).brakeSmooth, 1);
        EXPECT_EQ(mode(i).brakeElevatorCurve.type, CURVE_3_POINT);
        EXPECT_EQ(mode(i).brakeElevatorCurve.y[1], -30);
        // slider() adds one to the slot, so slot offset 3 is expected as id offset 4.
        EXPECT_EQ(mode(i).brakeAdjustSwitch.id, cFIRST_MODE_SLOT + 4);
        EXPECT_EQ(mode(i).brakeAdjust[3], 4);
    }
}

TEST_F(Butterfly, SymmetricKeyFollowsASubScreen)
{
    buildWing(1);
    setSymmetric(false);
    FormAirbrake* screen = open(new FormAirbrake(&config.model));
    EXPECT_EQ(screen->buttons[0].type, BUTTON_TEXT);
    // The first two sub-screens offer the symmetric key as their first key; in the third, KEY_1
    // must leave the setting alone.
    const struct
    {
        int line;
        bool symmetricKey;
    } lines[] = {{FormAirbrake::LINE_AILERON, true}, {FormAirbrake::LINE_ELEVATOR, true}, {FormAirbrake::LINE_TUNING, false}};
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        focusLine(l.line);
        // The setting carries over from one round to the next, so the test compares with the value
        // before the key. It goes from off to on in the aileron screen, back to off in the
        // elevator screen, and stays off in the last.
        const bool before = SymmetricDisp_Get() != 0;
        tap(KEY_ENTER);
        // Makes sure that ENTER really opened a sub-screen; otherwise KEY_1 would act on the main
        // screen and the check below would mean nothing.
        ASSERT_NE(top(), screen);
        tap(KEY_1);
        tap(KEY_ESC);
        ASSERT_EQ(top(), screen);
        EXPECT_EQ((SymmetricDisp_Get() != 0) != before, l.symmetricKey);
        // The main screen was open underneath during the change, so its own key has to be redrawn
        // on return.
        EXPECT_EQ(screen->buttons[0].type, SymmetricDisp_Get() ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
    }
}

TEST_F(Butterfly, CompensationEdgeCases)
{
    // Two aileron and four flap servos: four columns, aileron boxes in the first two.
    buildWing(5);
    auto* ailerons = open(new FormAirbrAileron(&config.model));
    EXPECT_EQ(ailerons->columns, 4);
    EXPECT_NE(ailerons->aileronBoxes[1], nullptr);
    EXPECT_EQ(ailerons->aileronBoxes[2], nullptr);
    EXPECT_EQ(ailerons->diffBoxes[2], nullptr);
    EXPECT_NE(ailerons->flapBoxes[3], nullptr);
    tap(KEY_ESC);

    // "Apply" greyed and inert: control centred, or every adjustment value 0.
    struct Case
    {
        const char* name;
        int control;
        signed char aileronAdjust;
    };
    // Each case leaves one of the two factors at zero: control 0 with adjustment 10, and control
    // 4000 with adjustment 0. Either way there is nothing to add to the mix values.
    const Case inert[] = {{"control centred", 0, 10}, {"adjustments 0", 4000, 0}};
    for (const Case& c : inert) {
        SCOPED_TRACE(c.name);
        buildWing(1, [&c](Model& m) {
            for (int i = 0; i < m.flightModeCount; ++i) {
                m.flightModes[i].brakeMix[0] = 30;
                m.flightModes[i].brakeAdjust[1] = c.aileronAdjust;
            }
        });
        stick(cADJUST_SLOT, c.control);
        // The plus sign turns each captureless lambda into a plain function pointer. Without it
        // the three lambdas have three different types and the braced list has no common element
        // type.
        for (Form* (*make)() : {+[]() -> Form* { return new FormAirbrAileron(&config.model); },
                                +[]() -> Form* { return new FormAirbrElevator(&config.model); },
                                +[]() -> Form* { return new FormAirbrTuning(&config.model); }}) {
            Form* screen = open(make());
            EXPECT_EQ(screen->buttons[2].type, BUTTON_TEXT_ALT);
            tap(KEY_3);
            // Both values are checked, because applying changes the mix and also clears the
            // adjustment; an inert key must do neither.
            EXPECT_EQ(mode(0).brakeMix[0], 30);
            EXPECT_EQ(mode(0).brakeAdjust[1], c.aileronAdjust);
            tap(KEY_ESC);
        }
    }

    // Full control, aileron adjustment 10: brackets show value + 10; "Apply" keeps it.
    buildWing(1, [](Model& m) {
        for (int i = 0; i < m.flightModeCount; ++i) {
            m.flightModes[i].brakeMix[0] = 30;
            // Chosen close to the limit: 195 + 10 would be 205, and the screen has to stop at 200.
            m.flightModes[i].brakeMix[1] = 195;
            m.flightModes[i].brakeAdjust[1] = 10;
        }
    });
    stick(cADJUST_SLOT, 4000);
    ailerons = open(new FormAirbrAileron(&config.model));
    tick(ailerons);
    EXPECT_EQ(ailerons->buttons[2].type, BUTTON_TEXT);
    // At full control the whole adjustment counts: 30 + 10 = 40. The second column shows the
    // limited 200, and the differential, which has no adjustment, shows empty brackets.
    EXPECT_EQ(bracket(ailerons, FormAirbrAileron::KIND_AILERON, 0), "(40)");
    EXPECT_EQ(bracket(ailerons, FormAirbrAileron::KIND_AILERON, 1), "(200)");
    EXPECT_EQ(bracket(ailerons, FormAirbrAileron::KIND_DIFF, 0), "(    )");
    // Applying moves the adjustment into the stored values. It must be zeroed at the same time, or
    // the slider, still at 4000, would add the 10 a second time to the new 40. The global scope
    // carries the result into all three modes.
    tap(KEY_3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mode(i).brakeMix[0], 40);
        EXPECT_EQ(mode(i).brakeMix[1], 200);
        EXPECT_EQ(mode(i).brakeAdjust[1], 0);
    }
    // The open box has to show the new value as well, not only the model.
    EXPECT_EQ(ailerons->aileronBoxes[0]->selectedValue(), 40);
    EXPECT_EQ(bracket(ailerons, FormAirbrAileron::KIND_AILERON, 0), "(    )");
    // The key's state is read after a timer tick; with the adjustment now 0 the key is greyed
    // again although the control is still at full.
    tick(ailerons);
    EXPECT_EQ(ailerons->buttons[2].type, BUTTON_TEXT_ALT);
    tap(KEY_ESC);
}

TEST_F(Butterfly, ElevatorCurveKeysAndForeignType)
{
    buildWing(1, [](Model& m) {
        // Only mode 0 gets the 3-point curve and the global flag is cleared, so the other modes
        // keep the standard type and a stray copy would be noticed.
        m.flightModes[0].brakeElevatorCurve = {CURVE_3_POINT, {0, 50, 100}, {0, 50, 100}};
        m.globalFlags = static_cast<uint8_t>(m.globalFlags & ~Model::GLOBAL_AIRBRAKE);
    });
    auto* screen = open(new FormAirbrElevator(&config.model));
    EXPECT_EQ(screen->typeBox->selectedIndex(), 2);
    EXPECT_EQ(screen->buttons[0].type, BUTTON_TEXT_ACTIVE);
    // The curve editor is the last component of the frame; counting from the end avoids a fixed
    // line number.
    focusLine(screen->getComponent()->getComponentsCount() - 1);
    // The first ENTER selects point 0, and the keys change from text to arrows on the next tick.
    tap(KEY_ENTER);
    tick(screen);
    EXPECT_EQ(screen->buttons[0].content, &Images::ButtonLeft);
    EXPECT_EQ(screen->buttons[0].type, BUTTON_ICON_ALT) << "the first point does not move sideways";
    EXPECT_EQ(screen->buttons[2].content, &Images::ButtonDown);
    EXPECT_EQ(screen->buttons[3].content, &Images::ButtonUp);
    // ENTER again moves on to the middle point, which may move sideways, so the arrow key becomes
    // active.
    tap(KEY_ENTER);
    tick(screen);
    EXPECT_EQ(screen->buttons[1].type, BUTTON_ICON);
    // Five presses of the up key raise the middle point by one each, from 50 to 55.
    tap(KEY_4, 5);
    EXPECT_EQ(mode(0).brakeElevatorCurve.y[1], 55);
    EXPECT_EQ(mode(1).brakeElevatorCurve.type, CURVE_STANDARD) << "single scope";
    // After two ESC presses no point is selected and the keys carry their normal labels again; the
    // screen itself is still open.
    tap(KEY_ESC);
    tap(KEY_ESC);
    tick(screen);
    EXPECT_EQ(screen->editor->selected, -1);
    EXPECT_EQ(screen->buttons[0].type, BUTTON_TEXT_ACTIVE);
    EXPECT_EQ(screen->buttons[1].content, &Images::ServoDisplay);
    EXPECT_EQ(screen->buttons[2].type, BUTTON_TEXT_ALT);
    EXPECT_EQ(screen->buttons[3].type, BUTTON_NONE);
    tap(KEY_ESC);

    // A stored type 12: chooser, tick and editor unfocusable; the curve is never written.
    buildWing(1, [](Model& m) {
        m.flightModes[0].brakeElevatorCurve = {FormAirbrElevator::cFOREIGN_CURVE, {0, 50, 100}, {10, 20, 30}};
        m.flightModes[0].brakeSmooth = 0;
    });
    screen = open(new FormAirbrElevator(&config.model));
    EXPECT_FALSE(screen->typeBox->isFocusable());
    EXPECT_FALSE(screen->smoothTick->isFocusable());
    EXPECT_FALSE(screen->editor->isFocusable());
    EXPECT_EQ(screen->typeBox->selectedIndex(), -1);
    // The callbacks are called directly although the widgets cannot take the focus, so this checks
    // that the handlers themselves refuse to write and not just that keys cannot reach them.
    onFirmware([screen] {
        screen->editor->callback(screen->editor->context, screen->editor);
        screen->smoothTick->selected = true;
        screen->smoothTick->callback(screen->smoothTick->context, screen->smoothTick);
    });
    EXPECT_EQ(mode(0).brakeElevatorCurve.type, FormAirbrElevator::cFOREIGN_CURVE);
    EXPECT_EQ(mode(0).brakeElevatorCurve.y[0], 10);
    EXPECT_EQ(mode(0).brakeSmooth, 0);
    focusLine(0);
    // A foreign curve locks only the curve widgets: the elevator mix, index 8, still goes from 0
    // to 7.
    editBy(7);
    EXPECT_EQ(mode(0).brakeMix[8], 7) << "the boxes still edit";
    tap(KEY_ESC);
}

TEST_F(Butterfly, SymmetricFlapEditMovesEveryFlap)
{
    buildWing(6, [](Model& m) {
        const short flaps[4] = {100, 190, -50, 0};
        // The flap values start at index 4, so the four shorts fill brakeMix[4] to brakeMix[7].
        for (int i = 0; i < m.flightModeCount; ++i)
            std::memcpy(m.flightModes[i].brakeMix + 4, flaps, sizeof flaps);
    });
    setSymmetric(true);
    open(new FormAirbrAileron(&config.model));
    focusLine(5);
    editFirstBy(20);
    // The edit of +20 is added to each flap instead of copying the first value: 100 becomes 120,
    // 190 stops at the limit 200, -50 becomes -30 and 0 becomes 20.
    const short expected[4] = {120, 200, -30, 20};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(mode(i).brakeMix[4 + j], expected[j]);
    }

    // "Sym." off: the edited column alone; a column without a box of a kind is written as 0.
    setSymmetric(false);
    onFirmware([] { config.model.flightModes[0].brakeDiff[3] = 40; });
    focusLine(1);
    editFirstBy(5);
    EXPECT_EQ(mode(0).brakeMix[0], 5);
    // The second aileron stays at 0 and the flap keeps its limited 200, so the edit touched one
    // column only.
    EXPECT_EQ(mode(0).brakeMix[1], 0);
    EXPECT_EQ(mode(0).brakeMix[5], 200);
    tap(KEY_ESC);
}

TEST_F(Butterfly, EditsReachServosAndTheFile)
{
    buildWing(1);
    const int aileron = servoOf(FUNC_AILERON);
    const int elevator = servoOf(FUNC_ELEVATOR);
    stick(cBRAKE_SLOT, 4000);
    // The rest values are read with the butterfly already at full and the mixes still 0, so any
    // later difference comes from the edited mix alone.
    const short aileronRest = servoValue(aileron);
    const short elevatorRest = servoValue(elevator);

    open(new FormAirbrAileron(&config.model));
    focusLine(1);
    editFirstBy(50);
    tap(KEY_ESC);
    // Lets the runtime compute a few cycles with the new mix before the servo is read.
    harness.step(3);
    EXPECT_EQ(mode(0).brakeMix[0], 50);
    // Half of full control: 4000 * 50 / 100 = 2000.
    EXPECT_EQ(servoValue(aileron) - aileronRest, 2000);

    auto* screen = open(new FormAirbrElevator(&config.model));
    focusLine(0);
    editBy(50);
    harness.step(3);
    EXPECT_EQ(servoValue(elevator) - elevatorRest, 2000) << "standard curve";

    // A 3-point curve whose last point is lowered by keys.
    onFirmware([screen] {
        // This writes the curve behind the open screen's back, in all modes, so setValues must
        // reload the widgets before the keys are used; otherwise the editor would still work on
        // the old curve.
        Model::startEditing();
        for (int i = 0; i < config.model.flightModeCount; ++i)
            config.model.flightModes[i].brakeElevatorCurve = {CURVE_3_POINT, {0, 50, 100}, {0, 50, 100}};
        config.model.finishEditing(false);
        screen->setValues();
    });
    focusLine(screen->getComponent()->getComponentsCount() - 1);
    // Three ENTER presses step from point 0 through point 1 to point 2, and twenty presses of the
    // down key then lower it from 100 to 80.
    tap(KEY_ENTER, 3);
    tap(KEY_3, 20);
    tap(KEY_ESC, 3);
    harness.step(3);
    EXPECT_EQ(mode(0).brakeElevatorCurve.y[2], 80);
    int expected = 0;
    // The servo is compared with the model's own calculation for the elevator. The check against
    // 2000 comes first, because it shows that the curve has an effect at all.
    onFirmware([&expected] { expected = config.model.getAirbrakeValue(config.model.flightModes[0], 8); });
    EXPECT_NE(expected, 2000);
    EXPECT_EQ(servoValue(elevator) - elevatorRest, expected);
    tap(KEY_ESC);

    // Every butterfly key per flight mode, and the scope flag, through the file.
    onFirmware([] {
        Model::startEditing();
        config.model.globalFlags = static_cast<uint8_t>(config.model.globalFlags & ~Model::GLOBAL_AIRBRAKE);
        for (int i = 0; i < config.model.flightModeCount; ++i) {
            FlightMode& fm = config.model.flightModes[i];
            for (int k = 0; k < 12; ++k)
                fm.brakeMix[k] = static_cast<short>(i * 20 - k * 15);
            fm.brakeDelayUp = static_cast<unsigned char>(10 + i);
            // 240 to 242 lie above 127, so a delay saved or read as a signed byte would come back
            // changed.
            fm.brakeDelayDown = static_cast<unsigned char>(240 + i);
            fm.brakeOffset = static_cast<unsigned char>(30 + i);
            for (int k = 0; k < 4; ++k) {
                fm.brakeDiff[k] = static_cast<signed char>(k * 10 - i * 30);
                fm.brakeAdjust[k] = static_cast<signed char>(k + 1 + 10 * i);
            }
            fm.brakeSmooth = static_cast<unsigned char>(i & 1);
            fm.brakeElevatorCurve = {CURVE_5_POINT, {0, 20, 45, 80, 100}, {static_cast<signed char>(-i), 10, 20, 30, 40}};
            // One mode without a control covers the unassigned switch in the file; the other two
            // keep their slider.
            if (i == 2)
                fm.brakeSwitch = SwitchItem();
        }
        config.model.finishEditing(true);
    });
    std::unique_ptr<Model> loaded = saveAndLoad();
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->globalFlags & Model::GLOBAL_AIRBRAKE);
    ASSERT_EQ(loaded->flightModeCount, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FlightMode& a = mode(i);
        const FlightMode& b = loaded->flightModes[i];
        EXPECT_EQ(std::memcmp(a.brakeMix, b.brakeMix, sizeof a.brakeMix), 0);
        EXPECT_EQ(a.brakeSwitch.id, b.brakeSwitch.id);
        EXPECT_EQ(a.brakeSwitch.isAssigned(), b.brakeSwitch.isAssigned());
        EXPECT_EQ(a.brakeDelayUp, b.brakeDelayUp);
        EXPECT_EQ(a.brakeDelayDown, b.brakeDelayDown);
        EXPECT_EQ(a.brakeOffset, b.brakeOffset);
        EXPECT_EQ(a.brakeSmooth, b.brakeSmooth);
        EXPECT_EQ(std::memcmp(a.brakeDiff, b.brakeDiff, sizeof a.brakeDiff), 0);
        EXPECT_EQ(a.brakeElevatorCurve.type, b.brakeElevatorCurve.type);
        // Five bytes, one for each point of the 5-point curve; entries beyond those in use are not
        // compared.
        EXPECT_EQ(std::memcmp(a.brakeElevatorCurve.x, b.brakeElevatorCurve.x, 5), 0);
        EXPECT_EQ(std::memcmp(a.brakeElevatorCurve.y, b.brakeElevatorCurve.y, 5), 0);
        EXPECT_EQ(a.brakeAdjustSwitch.id, b.brakeAdjustSwitch.id);
        EXPECT_EQ(std::memcmp(a.brakeAdjust, b.brakeAdjust, sizeof a.brakeAdjust), 0);
    }
}

} // namespace
