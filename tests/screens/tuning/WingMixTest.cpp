/*
 * Checks the differential, V-tail, ailevator, delta and snap-roll screens from key press to stored
 * model value and, in several tests, on to the servo output. A test builds an aeroplane with a
 * wing type, a tail type and extra servos, opens a screen, focuses a box by line and child, and
 * edits it in steps. Two settings decide how far an edit spreads: symmetric moves the other servos
 * of a row along, and a scope flag in the model chooses between the active mode and all modes.
 * Symmetric has to be set before an edit, and the scope flags before a screen opens or through its
 * scope icon.
 */
#include "graphics/Images.h"
#include "screens/tuning/FormAilevator.h"
#include "screens/tuning/FormDelta.h"
#include "screens/tuning/FormDifferential.h"
#include "screens/tuning/FormSnapRoll.h"
#include "screens/tuning/FormVTail.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

// Input slots count from 0, while the switch ids built from them count from 1, so slot 5 appears
// as id 6 in the checks.
constexpr int cAILERON_SLOT = 0;
constexpr int cELEVATOR_SLOT = 1;
constexpr int cCONTROL_SLOT = 5;

// Frame lines of the differential screen.
constexpr int cDIFF_CONTROLS = 1;
// These are line numbers for focus(). The boxes in a line start at child 1, so child 2 of this
// line's Down counterpart is down[1].
constexpr int cDIFF_UP = 4;
constexpr int cDIFF_DOWN = 6;
// Frame lines of the tail-mix screens.
constexpr int cMIX_FIRST = 3;
constexpr int cMIX_SECOND = 5;
// Frame lines of the snap-roll screen.
constexpr int cSNAP_HEAD = 0;
constexpr int cSNAP_AILERON = 2;
constexpr int cSNAP_ELEVATOR = 3;

class WingMix : public TuningFixture
{
protected:
    // Symmetric is set outside the model, so building a new plane does not reset it. It goes back
    // to true here, or a test that turned it off would change the next one.
    void TearDown() override { setSymmetric(true); }

    FlightMode& mode(int index) { return config.model.flightModes[index]; }

    // An aeroplane of a wing and tail with a second servo for each extra code given.
    void buildPlane(int wing, int tail, std::initializer_list<short> extraServos = {},
                    const std::function<void(Model&)>& extra = nullptr)
    {
        // The codes are copied into a vector that the lambda captures by value, because an
        // initializer_list does not own its elements. They fill the servos from index 4 on: {258,
        // 259, 260} lands in servos 4, 5 and 6.
        std::vector<short> codes(extraServos);
        buildRunning(MODEL_AERO, wing, tail, [codes, extra](Model& m) {
            for (size_t i = 0; i < codes.size(); ++i)
                m.servos[static_cast<unsigned>(4 + i)].code = codes[i];
            // The caller's changes run last, so they can override anything set up before them.
            if (extra)
                extra(m);
        });
    }
    // Focuses a widget of a row of the screen's frame, as ENTER and the rotary keys would.
    void focus(Form* form, int line, int child)
    {
        // All three states are needed: the line in the form, the child in the row, and the row
        // marked as entered. With these set, the next ENTER opens the box itself.
        onFirmware([form, line, child] {
            form->getComponent()->setFocus(true, line);
            auto* row = static_cast<Row*>(form->getComponent()->getComponent(line));
            row->setFocus(true, child);
            row->entered = true;
        });
    }
    // Edits the focused box by n steps (negative: down) and commits.
    void editBy(int n)
    {
        // Leaves the focus on the box, so a second editBy goes on from the committed value without
        // another focus().
        tap(KEY_ENTER);
        tap(n > 0 ? KEY_UP : KEY_DOWN, n > 0 ? n : -n);
        tap(KEY_ENTER);
    }
    void holdEnter()
    {
        // The short tap opens the box first. The key is then held for 50 steps to count as a long
        // press, and the step after the release lets the screen handle it.
        tap(KEY_ENTER);
        harness.press(KEY_ENTER);
        harness.step(50);
        harness.release();
        harness.step();
    }
    void pressScope(Buttonbox* icon)
    {
        // The callback gets the icon in its selected state. Where it asks before going global, the
        // test must still answer the dialog with KEY_5.
        onFirmware([icon] {
            icon->selected = true;
            icon->callback(icon->context, icon);
        });
    }
    // A proportional control on slider slot cCONTROL_SLOT.
    static SwitchItem slider()
    {
        SwitchItem item(true, false);
        item.loadSwitch(static_cast<short>(cCONTROL_SLOT + 1), -1, false, true, true, false, 0, false);
        return item;
    }
    // An on/off switch on slider slot cCONTROL_SLOT.
    static SwitchItem onOff()
    {
        SwitchItem item;
        item.loadSwitch(static_cast<short>(cCONTROL_SLOT + 1), -1, false, false, true, false, 0, true);
        return item;
    }
    void chooseSwitch(Inputbox* box, const SwitchItem& item)
    {
        // The switch is written into the box and the callback then carries it to the model, so
        // both steps are needed. An empty SwitchItem unassigns the control.
        onFirmware([box, item] {
            *box->selectedSwitch() = item;
            box->callback(box->context, box);
        });
    }
};

// --- Aileron differential ---

TEST_F(WingMix, DifferentialClosesOnANonAeroplane)
{
    buildRunning(MODEL_HELI, 0, 0);
    // The screen closes by itself within two steps, so no pointer to it is kept. An unchanged
    // number of open forms is the proof.
    const int before = formsOpen();
    harness.open(new FormDifferential());
    harness.step(2);
    EXPECT_EQ(formsOpen(), before);
}

TEST_F(WingMix, DifferentialApplyAndItsGreyedCases)
{
    // Servo 1 starts close to both limits so that an adjust of 10 runs into them: 120 + 10 stops
    // at 125, and 5 - 10 stops at 0.
    buildPlane(1, 0, {258}, [](Model& m) {
        for (int i = 0; i < 3; ++i) {
            m.flightModes[i].diffPositive[1] = 120;
            m.flightModes[i].diffNegative[1] = 5;
        }
    });
    FormDifferential* screen = open(new FormDifferential());
    ASSERT_EQ(screen->servoCount, 2);

    struct Case
    {
        const char* name;
        bool control;
        int adjust;
    };
    // Either missing half greys the Apply button: an adjust without a control, or a control with
    // an adjust of 0. KEY_3 must then change nothing.
    for (const Case& c : {Case{"no control", false, 10}, Case{"adjust 0", true, 0}}) {
        SCOPED_TRACE(c.name);
        chooseSwitch(screen->control, c.control ? slider() : SwitchItem());
        change(screen->adjust, static_cast<short>(c.adjust));
        // The input is at full travel, so the unchanged values cannot be put down to a control
        // resting at zero.
        stick(cCONTROL_SLOT, 4000);
        EXPECT_EQ(screen->buttons[2].type, BUTTON_TEXT_ALT);
        tap(KEY_3);
        EXPECT_EQ(mode(0).diffPositive[0], 100);
        EXPECT_EQ(mode(0).diffNegative[0], 100);
        int up = 0, down = 0;
        onFirmware([&] { screen->bracketValues(0, &up, &down); });
        EXPECT_EQ(up, 100);
        EXPECT_EQ(down, 100);
    }

    // Adjust 10 set by keys at full control: every Up + 10, every Down - 10, clamped.
    chooseSwitch(screen->control, slider());
    focus(screen, cDIFF_CONTROLS, 2);
    // The last case above left the adjust at 0, so ten steps up give exactly 10.
    editBy(10);
    EXPECT_EQ(mode(0).diffValue, 10);
    EXPECT_EQ(screen->buttons[2].type, BUTTON_TEXT);
    int up = 0, down = 0;
    // The brackets preview the result before it is stored: 100 + 10 = 110 for Up and 100 - 10 = 90
    // for Down.
    onFirmware([&] { screen->bracketValues(0, &up, &down); });
    EXPECT_EQ(up, 110);
    EXPECT_EQ(down, 90);
    tap(KEY_3);
    EXPECT_EQ(mode(0).diffPositive[0], 110);
    EXPECT_EQ(mode(0).diffNegative[0], 90);
    EXPECT_EQ(mode(0).diffPositive[1], 125);
    EXPECT_EQ(mode(0).diffNegative[1], 0);
    // Applying clears the adjust, since its amount is now part of the stored values and would
    // otherwise count twice. That also greys the button again.
    EXPECT_EQ(mode(0).diffValue, 0);
    EXPECT_EQ(screen->adjust->value, 0);
    EXPECT_EQ(screen->buttons[2].type, BUTTON_TEXT_ALT);
}

TEST_F(WingMix, DifferentialSymmetricMovesEveryUp)
{
    buildPlane(4, 0, {258, 259, 260}, [](Model& m) {
        // With the global flag cleared, the edit must stay in the active mode.
        m.globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_DIFFERENTIAL);
        m.flightModes[0].diffPositive[2] = 120;
    });
    setSymmetric(true);
    FormDifferential* screen = open(new FormDifferential());
    ASSERT_EQ(screen->servoCount, 4);
    focus(screen, cDIFF_UP, 1);
    editBy(10);
    // Symmetric adds the same step to each servo and does not copy the edited value. Servo 2 goes
    // from 120 to its limit of 125, while the others go from 100 to 110.
    const signed char expected[4] = {110, 110, 125, 110};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mode(0).diffPositive[i], expected[i]);
        EXPECT_EQ(screen->up[i]->value, expected[i]);
        EXPECT_EQ(mode(0).diffNegative[i], 100);
        EXPECT_EQ(mode(1).diffPositive[i], 100) << "Single writes the shown mode only";
    }
}

TEST_F(WingMix, DifferentialScopeAndFollowingTheActiveMode)
{
    buildPlane(1, 0, {258}, [](Model& m) { m.globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_DIFFERENTIAL); });
    setSymmetric(false);
    FormDifferential* screen = open(new FormDifferential());
    EXPECT_EQ(screen->scopeIcon->image, &Images::Single);

    // Single: the edit stays with mode 0.
    focus(screen, cDIFF_DOWN, 2);
    editBy(-7);
    EXPECT_EQ(mode(0).diffNegative[1], 93);
    EXPECT_EQ(mode(0).diffNegative[0], 100);
    setActiveMode(1);
    // The screen needs a few steps to notice the mode change. Mode 1 still has 100 here, while
    // mode 0 holds the edited 93.
    harness.step(5);
    EXPECT_EQ(screen->down[1]->value, 100) << "the boxes follow the active mode";

    // Global: asked, mode 1's values copied everywhere; an edit then reaches every mode.
    pressScope(screen->scopeIcon);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    EXPECT_EQ(screen->scopeIcon->image, &Images::Global);
    // The active mode is the source of the copy, so mode 0 loses its 93 to mode 1's 100.
    EXPECT_EQ(mode(0).diffNegative[1], 100);
    focus(screen, cDIFF_UP, 1);
    editBy(-4);
    setActiveMode(2);
    harness.step(5);
    // Mode 2 was neither active nor edited when the value was set, so 100 - 4 = 96 in its box
    // shows that the edit reached it.
    EXPECT_EQ(screen->up[0]->value, 96);
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ(mode(m).diffPositive[0], 96) << m;
}

TEST_F(WingMix, DifferentialBracketsAddTheButterflyTerm)
{
    // The sign of the brake term picks the side it raises. Servo 0 with 20 gets Up 120 and keeps
    // Down at 100. Servo 1 with -30 keeps Up at 100 and gets Down 130, limited to 125.
    buildPlane(1, 0, {258}, [](Model& m) {
        for (int i = 0; i < 3; ++i) {
            m.flightModes[i].brakeSwitch = slider();
            m.flightModes[i].brakeDiff[0] = 20;
            m.flightModes[i].brakeDiff[1] = -30;
        }
    });
    FormDifferential* screen = open(new FormDifferential());
    stick(cCONTROL_SLOT, 4000, 5);
    // The brake term is only expected in full at full brake travel, so the test stops if the
    // slider did not get there.
    ASSERT_EQ(config.model.airbrakeWork[0], 4000);
    int up = 0, down = 0;
    onFirmware([&] { screen->bracketValues(0, &up, &down); });
    EXPECT_EQ(up, 120);
    EXPECT_EQ(down, 100);
    onFirmware([&] { screen->bracketValues(1, &up, &down); });
    EXPECT_EQ(up, 100);
    EXPECT_EQ(down, 125);
}

TEST_F(WingMix, DifferentialDownHalvesThatSideOfTheServo)
{
    buildPlane(1, 0, {258});
    FormDifferential* screen = open(new FormDifferential());
    setSymmetric(false);
    focus(screen, cDIFF_DOWN, 1);
    editBy(-50);
    ASSERT_EQ(mode(0).diffNegative[0], 50);
    const int first = servoOf(FUNC_AILERON);
    stick(cAILERON_SLOT, 4000);
    // Down at 50 % scales only the positive side of this servo: 4000 becomes 2000, while -4000
    // passes unchanged.
    EXPECT_EQ(servoValue(first), 2000);
    stick(cAILERON_SLOT, -4000);
    EXPECT_EQ(servoValue(first), -4000);
}

// --- V-tail, ailevator and delta ---

TEST_F(WingMix, TailMixScreensCloseOnTheWrongTailType)
{
    struct Case
    {
        const char* name;
        int tail;
        // A factory and not a ready form, so that each screen is created only after its plane has
        // been built.
        std::function<Form*()> make;
    };
    const Case cases[] = {
        {"v-tail on a normal tail", 0, [] { return new FormVTail(); }},
        {"ailevator on a v-tail", 1, [] { return new FormAilevator(); }},
        {"delta on an ailevator", 2, [] { return new FormDelta(); }},
        {"snap roll on a v-tail", 1, [] { return new FormSnapRoll(); }},
        {"snap roll on a delta", 4, [] { return new FormSnapRoll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildPlane(1, c.tail);
        const int before = formsOpen();
        Form* form = nullptr;
        onFirmware([&] { form = c.make(); });
        harness.open(form);
        harness.step(2);
        EXPECT_EQ(formsOpen(), before);
    }
}

TEST_F(WingMix, VTailSymmetricMovesTheRowAndReachesTheServo)
{
    // Entry 1 starts at 95, so the same ten steps take entry 0 from 50 to 60 but stop entry 1 at
    // 100.
    buildPlane(1, 1, {268}, [](Model& m) { m.flightModes[0].tailMix[1] = 95; });
    setSymmetric(true);
    FormVTail* screen = open(new FormVTail());
    ASSERT_EQ(screen->servoCount, 2);
    focus(screen, cMIX_FIRST, 1);
    editBy(10);
    EXPECT_EQ(mode(0).tailMix[0], 60);
    EXPECT_EQ(mode(0).tailMix[1], 100);
    // Entries 0 to 3 belong to the first row and 4 to 7 to the second. Symmetric links servos
    // within a row, so the second row keeps its 50.
    EXPECT_EQ(mode(0).tailMix[4], 50);
    EXPECT_EQ(mode(0).tailMix[5], 50);
    EXPECT_EQ(screen->first[1]->value, 100);

    // 30 % elevator on tail servo 1 at full elevator, set by keys.
    editBy(-30);
    ASSERT_EQ(mode(0).tailMix[0], 30);
    stick(cELEVATOR_SLOT, 4000);
    // 30 % of a full elevator stick of 4000 is 1200.
    EXPECT_EQ(servoValue(servoOf(FUNC_ELEVATOR)), 1200);
}

TEST_F(WingMix, AilevatorGlobalWithoutSymmetricWritesBothRows)
{
    buildPlane(1, 2, {268}, [](Model& m) {
        m.globalFlags |= Model::GLOBAL_AILEVATOR;
        // Mode 1 starts with a different first-row entry. The edit below touches the second row
        // only, yet mode 1 must end up equal to mode 0 in both rows.
        m.flightModes[1].tailMix[0] = 10;
    });
    setSymmetric(false);
    FormAilevator* screen = open(new FormAilevator());
    focus(screen, cMIX_SECOND, 2);
    editBy(5);
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(mode(m).tailMix[0], mode(0).tailMix[0]);
        EXPECT_EQ(mode(m).tailMix[1], mode(0).tailMix[1]);
        EXPECT_EQ(mode(m).tailMix[4], mode(0).tailMix[4]);
        // With symmetric off only servo 2's entry moves, so it ends 5 above its neighbour, which
        // started at the same value.
        EXPECT_EQ(mode(m).tailMix[5], mode(0).tailMix[4] + 5);
    }
}

TEST_F(WingMix, DeltaEditsFourServosAndGlobalCopiesOnlyTheEntriesUsed)
{
    buildPlane(4, 4, {258, 259, 260}, [](Model& m) {
        m.globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_DELTA);
        // Entries 10 to 17 are all different, so a box wired to the wrong entry shows. The first
        // row reads 10 to 13 and the second 14 to 17.
        for (int e = 0; e < 8; ++e)
            m.flightModes[0].tailMix[e] = static_cast<signed char>(10 + e);
    });
    setSymmetric(false);
    FormDelta* screen = open(new FormDelta());
    ASSERT_EQ(screen->servoCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(screen->first[i]->value, 10 + i);
        EXPECT_EQ(screen->second[i]->value, 14 + i);
    }
    focus(screen, cMIX_SECOND, 4);
    editBy(3);
    // Child 4 of the second row is entry 7, which goes from 17 to 20.
    EXPECT_EQ(mode(0).tailMix[7], 20);
    pressScope(screen->scopeIcon);
    tap(KEY_5);
    for (int e = 0; e < 8; ++e)
        EXPECT_EQ(mode(2).tailMix[e], mode(0).tailMix[e]) << e;
    // The screen is closed before a different plane replaces the model under it.
    tap(KEY_ESC);

    // A V-tail copies entries 1, 2, 5 and 6 only.
    buildPlane(1, 1, {268}, [](Model& m) {
        m.globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_VTAIL);
        for (int e = 0; e < 8; ++e)
            m.flightModes[0].tailMix[e] = static_cast<signed char>(-10 - e);
    });
    FormVTail* vtail = open(new FormVTail());
    pressScope(vtail->scopeIcon);
    tap(KEY_5);
    EXPECT_TRUE(config.model.globalFlags & Model::GLOBAL_VTAIL);
    // A V-tail has two servos, so entries 2, 3, 6 and 7 are not copied and mode 1 keeps its own 50
    // there, although mode 0 holds other values.
    const signed char expected[8] = {-10, -11, 50, 50, -14, -15, 50, 50};
    for (int e = 0; e < 8; ++e)
        EXPECT_EQ(mode(1).tailMix[e], expected[e]) << e;
}

// --- Snap roll ---

TEST_F(WingMix, SnapRollModeHidesTheMasterSwitchAndLongEnterRestores)
{
    buildPlane(0, 0, {}, [](Model& m) {
        m.optionFlags &= static_cast<uint8_t>(~Model::OPTION_GLOBAL_SNAP_ROLL);
        m.flightModes[0].snapRoll.masterSwitch = onOff();
        m.flightModes[0].snapRoll.aileron[0] = 40;
    });
    FormSnapRoll* screen = open(new FormSnapRoll());
    EXPECT_TRUE(screen->masterSwitch->isVisible());
    focus(screen, cSNAP_HEAD, 1);
    // Moves the mode box from index 0 to 1, which also sets FLAG_MODE in the model.
    tap(KEY_ENTER);
    tap(KEY_UP);
    tap(KEY_ENTER);
    EXPECT_EQ(screen->modeBox->selectedIndex(), 1);
    EXPECT_TRUE(mode(0).snapRoll.flags & SnapRoll::FLAG_MODE);
    EXPECT_FALSE(screen->masterSwitch->isVisible());
    EXPECT_FALSE(screen->masterLabel->isVisible());
    tap(KEY_ENTER);
    tap(KEY_DOWN);
    tap(KEY_ENTER);
    EXPECT_TRUE(screen->masterSwitch->isVisible());
    // Hiding the master switch must not clear it: the id, slot 5 + 1 = 6, is still in both the box
    // and the model.
    EXPECT_EQ(screen->masterSwitch->selectedSwitch()->id, cCONTROL_SLOT + 1);
    EXPECT_EQ(mode(0).snapRoll.masterSwitch.id, cCONTROL_SLOT + 1);

    focus(screen, cSNAP_AILERON, 1);
    // The box shows 40 at this point, so a result of 100 can only come from the long press
    // restoring the default.
    holdEnter();
    EXPECT_EQ(screen->aileron[0]->value, 100);
    EXPECT_EQ(mode(0).snapRoll.aileron[0], 100);
    EXPECT_EQ(mode(1).snapRoll.aileron[0], 100) << "mode 1 kept its own";
}

TEST_F(WingMix, SnapRollGlobalStoresOneRecordEverywhere)
{
    buildPlane(0, 2, {268}, [](Model& m) { m.optionFlags |= Model::OPTION_GLOBAL_SNAP_ROLL; });
    FormSnapRoll* screen = open(new FormSnapRoll());
    EXPECT_EQ(screen->scopeIcon->image, &Images::Global);
    focus(screen, cSNAP_ELEVATOR, 3);
    editBy(-20);
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        // Only the third direction moves, from -100 to -120, and the first keeps its -100. Both
        // must read the same in each mode because the whole record is shared.
        EXPECT_EQ(mode(m).snapRoll.elevator[2], -120);
        EXPECT_EQ(mode(m).snapRoll.elevator[0], -100);
    }
}

TEST_F(WingMix, SnapRollReachesTheAileronAndF1ShowsItsDirection)
{
    buildPlane(0, 0, {}, [](Model& m) { m.optionFlags &= static_cast<uint8_t>(~Model::OPTION_GLOBAL_SNAP_ROLL); });
    FormSnapRoll* screen = open(new FormSnapRoll());
    focus(screen, cSNAP_HEAD, 1);
    tap(KEY_ENTER);
    tap(KEY_UP);
    tap(KEY_ENTER);
    focus(screen, cSNAP_AILERON, 1);
    editBy(-20);
    ASSERT_EQ(mode(0).snapRoll.aileron[0], 80);
    chooseSwitch(screen->switches[0], onOff());
    ASSERT_TRUE(mode(0).snapRoll.directionSwitches[0].isAssigned());
    // The switch starts in its off position, so the screen first shows the icon for no roll and
    // the change to a direction can be seen.
    harness.inputs().set(cCONTROL_SLOT, -4000);
    harness.step(6);
    EXPECT_EQ(screen->buttons[0].content, &Images::Dec);
    stick(cCONTROL_SLOT, 4000, 6);
    // Full travel of 4000 at the edited 80 % gives 3200.
    EXPECT_EQ(servoValue(servoOf(FUNC_AILERON)), 3200);
    EXPECT_EQ(screen->buttons[0].content, &Images::TopRight);

    // The down-left roll shows its own icon, and Dec once it has ended.
    stick(cCONTROL_SLOT, -4000, 6);
    // The first direction is unassigned because both directions would otherwise react to the same
    // slot. The switch is off meanwhile, so no roll runs during the change.
    chooseSwitch(screen->switches[0], SwitchItem());
    chooseSwitch(screen->switches[3], onOff());
    stick(cCONTROL_SLOT, 4000, 6);
    // While a roll runs, the low two bits of the state hold its direction, here index 3.
    EXPECT_EQ(config.model.snapRollState & 3, 3);
    EXPECT_EQ(screen->buttons[0].content, &Images::DownLeft);
    stick(cCONTROL_SLOT, -4000, 6);
    EXPECT_EQ(screen->buttons[0].content, &Images::Dec);
}

// --- File ---

TEST_F(WingMix, EverythingRoundTripsThroughTheModelFile)
{
    buildPlane(1, 0, {258}, [](Model& m) {
        // Only two of the scope flags are set, so a loader that sets or clears them all together
        // would be noticed.
        m.globalFlags = static_cast<uint8_t>(Model::GLOBAL_DIFFERENTIAL | Model::GLOBAL_DELTA);
        m.optionFlags &= static_cast<uint8_t>(~Model::OPTION_GLOBAL_SNAP_ROLL);
        for (int f = 0; f < 3; ++f) {
            FlightMode& fm = m.flightModes[f];
            for (int i = 0; i < 4; ++i) {
                // The formulas vary with mode and index so that a swapped mode or a shifted entry
                // shows. Up runs from 110 to 115 and Down from 60 to 55, which stays inside their
                // limits of 0 to 125.
                fm.diffPositive[i] = static_cast<signed char>(110 + f + i);
                fm.diffNegative[i] = static_cast<signed char>(60 - f - i);
                fm.snapRoll.aileron[i] = static_cast<signed char>(-120 + f * 10 + i);
                fm.snapRoll.delayUp[i] = static_cast<unsigned char>(f * 7 + i);
            }
            for (int e = 0; e < 8; ++e)
                fm.tailMix[e] = static_cast<signed char>(-90 + 20 * f + e);
            fm.diffValue = static_cast<signed char>(-30 + f);
            fm.diffSwitch = slider();
            fm.snapRoll.flags = static_cast<unsigned char>(f & 1);
            // Each mode assigns a different direction, so the id check below covers unassigned
            // switches as well as assigned ones.
            fm.snapRoll.directionSwitches[f] = onOff();
        }
    });
    auto loaded = saveAndLoad();
    ASSERT_NE(loaded, nullptr);
    // The mask 0x1E keeps bits 1 to 4, so the remaining flag bits do not affect the comparison.
    EXPECT_EQ(loaded->globalFlags & 0x1E, Model::GLOBAL_DIFFERENTIAL | Model::GLOBAL_DELTA);
    EXPECT_FALSE(loaded->optionFlags & Model::OPTION_GLOBAL_SNAP_ROLL);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const FlightMode& a = config.model.flightModes[f];
        const FlightMode& b = loaded->flightModes[f];
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(b.diffPositive[i], a.diffPositive[i]);
            EXPECT_EQ(b.diffNegative[i], a.diffNegative[i]);
            EXPECT_EQ(b.snapRoll.aileron[i], a.snapRoll.aileron[i]);
            EXPECT_EQ(b.snapRoll.delayUp[i], a.snapRoll.delayUp[i]);
            EXPECT_EQ(b.snapRoll.directionSwitches[i].id, a.snapRoll.directionSwitches[i].id);
        }
        for (int e = 0; e < 8; ++e)
            EXPECT_EQ(b.tailMix[e], a.tailMix[e]);
        EXPECT_EQ(b.diffValue, a.diffValue);
        EXPECT_EQ(b.diffSwitch.id, a.diffSwitch.id);
        EXPECT_EQ(b.snapRoll.flags, a.snapRoll.flags);
    }
}

} // namespace
