/*
 * Checks the digital trim screen: its two pages, how an edit spreads over the flight modes, and
 * the settings screen that stores trim values. Tests start from three flight modes with separate
 * trims, adjust the records in config.model, open the screen on a chosen row and then work with
 * keys or widget callbacks. KEY_1 and KEY_2 select the page. How far an edit reaches depends on a
 * trim's global flag first and on its group number in each mode otherwise.
 */
#include "graphics/Images.h"
#include "screens/tuning/FormDigitalTrim.h"
#include "screens/tuning/FormDigitalTrimSettings.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "tests/support/HeapPeak.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormGlobalSingleSelect.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"

#include <vector>

namespace {

// Supplies the common three-mode model and opens the trim screen with a given row focused, since
// keys such as KEY_4 act on the focused trim.
class DigitalTrim : public TuningFixture
{
protected:
    // An aeroplane with aileron and elevator, three flight modes, every trim separate.
    void threeModes()
    {
        buildModel([](Model& m) {
            addFunction(m, FUNC_AILERON, "Aileron");
            addFunction(m, FUNC_ELEVATOR, "Elevator");
            // The model already has one flight mode, so two more make three.
            addMode(m, "One");
            addMode(m, "Two");
            for (uint8_t& global : m.globalTrims)
                global = 0;
        });
    }
    FormDigitalTrim* openTrims(int row)
    {
        FormDigitalTrim* screen = open(new FormDigitalTrim());
        // The focus is set after the form is open.
        onFirmware([screen, row] { screen->getComponent()->setFocus(true, row); });
        return screen;
    }
    std::vector<bool> modeBoxesShown(FormDigitalTrim* screen)
    {
        std::vector<bool> shown;
        for (auto& row : screen->rows)
            shown.push_back(row.mode && row.mode->isVisible());
        return shown;
    }
};

TEST_F(DigitalTrim, OnlyTheFirstTrimOfAFunctionAndNoSpecialTargetHasAMode)
{
    threeModes();
    onFirmware([] {
        FlightMode& mode = config.model.flightModes[0];
        // The rows cover the cases in order: two first uses, a repeated aileron, a special target,
        // no function, and another special target. Only the first two may have a box.
        mode.trims[0].code = FUNC_AILERON;
        mode.trims[1].code = FUNC_ELEVATOR;
        mode.trims[2].code = FUNC_AILERON;
        mode.trims[3].code = FUNC_TRIM_ROTATE;
        mode.trims[4].code = 0;
        mode.trims[5].code = FUNC_TRIM;
    });
    FormDigitalTrim* screen = openTrims(0);
    tap(KEY_2);
    ASSERT_EQ(screen->page, 2);
    EXPECT_EQ(modeBoxesShown(screen), (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_EQ(screen->buttons[0].type, BUTTON_ICON);
    // The key of the page on display is greyed and the other one stays active.
    EXPECT_EQ(screen->buttons[1].type, BUTTON_ICON_ALT);
}

TEST_F(DigitalTrim, AGlobalTrimChangesEveryModeAGroupOnlyItsMembers)
{
    threeModes();
    onFirmware([] {
        Model& m = config.model;
        m.globalTrims[0] = 1;
        for (int i = 0; i < 3; ++i)
            m.flightModes[i].trims[0].steps = 20;
        // Modes 0 and 2 share group 1 while mode 1 is separate, so the group skips a mode in the
        // middle and is not just a run of neighbours.
        m.flightModes[0].trims[1].groupMode = 1;
        m.flightModes[1].trims[1].groupMode = 0;
        m.flightModes[2].trims[1].groupMode = 1;
        m.actualFlightMode = 0;
    });
    FormDigitalTrim* screen = openTrims(0);
    tap(KEY_2);
    change(screen->rows[0].step, static_cast<short>(9));
    for (int i = 0; i < 3; ++i) {
        // step and steps are different fields: the edit spreads step to all modes but must leave
        // steps at 20.
        EXPECT_EQ(config.model.flightModes[i].trims[0].step, 9) << i;
        EXPECT_EQ(config.model.flightModes[i].trims[0].steps, 20) << i;
    }
    onFirmware([screen] { screen->getComponent()->setFocus(true, 1); });
    change(screen->rows[1].positive, static_cast<short>(120));
    EXPECT_EQ(config.model.flightModes[0].trims[1].maxPositive, 120);
    EXPECT_EQ(config.model.flightModes[1].trims[1].maxPositive, 100) << "separate in the second mode";
    EXPECT_EQ(config.model.flightModes[2].trims[1].maxPositive, 120) << "the same group";
}

TEST_F(DigitalTrim, ScopeChoiceSetsTheFlagOrTheGroup)
{
    threeModes();
    onFirmware([] {
        config.model.globalTrims[0] = 1;
        // The values 0, 10 and 20 differ by mode, so copying one record over the others while the
        // scope changes would be visible.
        for (int i = 0; i < 3; ++i)
            config.model.flightModes[i].trims[0].steps = static_cast<signed char>(10 * i);
    });
    FormDigitalTrim* screen = openTrims(0);
    onFirmware([screen] {
        screen->rows[0].scope->selected = true;
        screen->rows[0].scope->callback(screen->rows[0].scope->context, screen->rows[0].scope);
    });
    auto* choice = dynamic_cast<FormGlobalSingleSelect*>(top());
    ASSERT_NE(choice, nullptr);
    // One key press moves the choice from global to separate, and KEY_5 confirms it.
    tap(KEY_UP);
    tap(KEY_5);
    EXPECT_EQ(top(), screen);
    EXPECT_EQ(config.model.globalTrims[0], 0);
    EXPECT_EQ(config.model.flightModes[0].trims[0].getGroup(), 0);
    EXPECT_EQ(config.model.flightModes[2].trims[0].steps, 20) << "separate keeps every mode's record";
    EXPECT_EQ(screen->rows[0].scope->image, &Images::Single);
}

TEST_F(DigitalTrim, StoreAllKeepsWhatDoesNotFitInTheCurrentValue)
{
    threeModes();
    onFirmware([] {
        for (int i = 0; i < 3; ++i) {
            // Together they make 130, more than the stored value can hold: it stops at 100 and the
            // remaining 30 stays in steps, so the total is kept.
            config.model.flightModes[i].trims[2].steps = 60;
            config.model.flightModes[i].trims[2].stored = 70;
        }
    });
    openTrims(2);
    tap(KEY_4);
    auto* settings = dynamic_cast<FormDigitalTrimSettings*>(top());
    ASSERT_NE(settings, nullptr);
    // The settings screen must take over the row that was focused when KEY_4 was pressed.
    EXPECT_EQ(settings->trim, 2);
    onFirmware([settings] { settings->getComponent()->setFocus(true, 3); });
    tap(KEY_5);
    tap(KEY_5);
    // The trims are separate, yet all three modes must have been stored.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(config.model.flightModes[i].trims[2].stored, 100) << i;
        EXPECT_EQ(config.model.flightModes[i].trims[2].steps, 30) << i;
    }
}

TEST_F(DigitalTrim, WrappingPastTheLastFieldShowsTheOtherPage)
{
    threeModes();
    // Gives the third row a function, so that it has a mode box on page 2 which can take the
    // focus.
    onFirmware([] { config.model.flightModes[0].trims[2].code = FUNC_AILERON; });
    FormDigitalTrim* screen = openTrims(2);
    tap(KEY_ENTER);
    auto* row = static_cast<Row*>(screen->getComponent()->getComponent(2));
    ASSERT_TRUE(row->isEntered());
    tap(KEY_UP);
    EXPECT_EQ(row->getFocusIndex(), 2) << "the scope button";
    tap(KEY_UP);
    ASSERT_EQ(screen->page, 2);
    // One step lets the page switch finish before the focus is read. The row is then looked up
    // again rather than using the pointer taken on the previous page.
    harness.step();
    EXPECT_EQ(screen->getComponent()->getFocusIndex(), 2);
    row = static_cast<Row*>(screen->getComponent()->getComponent(2));
    EXPECT_TRUE(row->isEntered());
    EXPECT_EQ(row->getFocusIndex(), 1) << "the mode box, the row's first field";
    EXPECT_EQ(screen->buttons[1].type, BUTTON_ICON_ALT);

    // Backwards from the first field lands on page 1's last field.
    tap(KEY_DOWN);
    ASSERT_EQ(screen->page, 1);
    harness.step();
    row = static_cast<Row*>(screen->getComponent()->getComponent(2));
    // Index 2 is the scope button again, the place from which the forward move left page 1.
    EXPECT_EQ(row->getFocusIndex(), 2);
}

TEST_F(DigitalTrim, PageSwitchesLeaveNoRowBehind)
{
    threeModes();
    FormDigitalTrim* screen = openTrims(0);
    size_t peak = 0;
    onFirmware([screen, &peak] {
        // Measures inside the firmware call around the loop only, so opening the screen does not
        // count.
        HeapPeak heap;
        for (int i = 0; i < 1000; ++i) {
            // Even rounds go to page 2 and odd ones back to page 1, so the last round, 999, ends
            // on page 1.
            screen->buttonClicked(i % 2 == 0 ? KEY_2 : KEY_1, 1);
        }
        peak = heap.peak();
    });
    EXPECT_EQ(screen->page, 1);
    // 64 KiB over 1000 switches is about 65 bytes per switch, so even a small object left behind
    // each time would break the limit.
    EXPECT_LT(peak, 64u * 1024u) << "a leaked heading row per switch would pile up";
}

} // namespace
