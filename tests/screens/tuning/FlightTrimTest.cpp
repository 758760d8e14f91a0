/*
 * Tests the trim screen for an aileron with two servos in two flight modes. One part edits a box
 * and checks how the "Sym." setting moves the other servo; the other part turns the function
 * global, follows a mode change and clears the trims. Every result is read from the stored trims
 * as well as from the boxes, and the second mode shows whether a change stayed in its own mode.
 */
#include "graphics/Images.h"
#include "screens/tuning/FormFlightTrim.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"

namespace {

// Builds the two-servo model anew for each screen, with the trims given for the first mode.
class FlightTrim : public TuningFixture
{
protected:
    // Aileron with two servos (first row) in two flight modes.
    FormFlightTrim* openAileron(signed char first, signed char second, bool symmetric)
    {
        buildModel([first, second](Model& m) {
            m.wingType = 1;
            addFunction(m, FUNC_AILERON, "Aileron");
            // Makes the trims belong to one mode, so an edit must leave the zeros of "Speed"
            // alone.
            m.functions[0].flags &= static_cast<unsigned char>(~ModelFunction::FLAG_GLOBAL_TRIM);
            addMode(m, "Speed");
            m.flightModes[0].specs[0].phaseTrim[0] = first;
            m.flightModes[0].specs[0].phaseTrim[1] = second;
        });
        // The setting can only be toggled here, so it is compared first; a blind toggle would
        // depend on what an earlier test left.
        if ((SymmetricDisp_Get() != 0) != symmetric)
            SymmetricDisp_Toggle();
        FormFlightTrim* screen = open(new FormFlightTrim());
        onFirmware([screen] {
            screen->getComponent()->setFocus(true, 0);
            screen->checkButtons();
        });
        return screen;
    }
    signed char trimOf(int mode, int servo) { return config.model.flightModes[mode].specs[0].phaseTrim[servo]; }
};

// The other servo follows by the difference of the edit, not by its value. From 10 to 15 is +5, so
// -20 becomes -15. In the last case +10 would take 120 to 130, and it stops at 125.
TEST_F(FlightTrim, SymmetricSwitchMovesTheOtherServoBySameAmount)
{
    struct Case
    {
        bool symmetric;
        signed char first, second;
        int changed;
        short value;
        signed char expectFirst, expectSecond;
    };
    const Case cases[] = {
        {true, 10, -20, 0, 15, 15, -15},
        {false, 10, -20, 0, 15, 15, -20},
        {true, 120, 0, 1, 10, 125, 10},
    };
    for (const Case& c : cases) {
        // The casts make the message print numbers; a signed char would be printed as a character.
        SCOPED_TRACE(testing::Message() << c.symmetric << " " << int(c.first) << "/" << int(c.second));
        FormFlightTrim* screen = openAileron(c.first, c.second, c.symmetric);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->rows[0].servoCount, 2);
        EXPECT_EQ(screen->buttons[0].type, c.symmetric ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
        change(screen->rows[0].boxes[c.changed], c.value);
        EXPECT_EQ(trimOf(0, 0), c.expectFirst);
        EXPECT_EQ(trimOf(0, 1), c.expectSecond);
        // The box that was not touched must show the followed value too.
        EXPECT_EQ(screen->rows[0].boxes[1 - c.changed]->selectedValue(), c.changed == 0 ? c.expectSecond : c.expectFirst);
        EXPECT_EQ(trimOf(1, 0), 0) << "a single function leaves the other mode";
        // Closes the screen before the next case replaces the model it shows.
        tap(KEY_ESC);
    }
}

// Going global copies the shown mode's trims to the other one after a yes. From then on "Clr"
// resets both modes.
TEST_F(FlightTrim, GoingGlobalCopiesAndClearReachesEveryMode)
{
    FormFlightTrim* screen = openAileron(30, -40, false);
    // Gives the modes switches, so that setActiveMode() below can select the second one.
    giveModesSwitches();
    Buttonbox* scope = screen->rows[0].scope;
    EXPECT_EQ(scope->image, &Images::Single);
    EXPECT_EQ(screen->rows[0].boxes[2], nullptr) << "two servos, two boxes";
    onFirmware([scope] {
        scope->selected = true;
        scope->callback(scope->context, scope);
    });
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    EXPECT_EQ(scope->image, &Images::Global);
    EXPECT_TRUE(config.model.functions[0].flags & ModelFunction::FLAG_GLOBAL_TRIM);
    EXPECT_EQ(trimOf(1, 0), 30);
    EXPECT_EQ(trimOf(1, 1), -40);

    // The screen follows the active mode.
    onFirmware([] { config.model.flightModes[1].specs[0].phaseTrim[0] = 5; });
    // The 5 was written to mode 1 alone, past the screen. Mode 0 still holds 30, so a box showing
    // 5 proves that the screen changed over.
    setActiveMode(1);
    harness.step(6);
    EXPECT_EQ(screen->rows[0].boxes[0]->selectedValue(), 5);

    tap(KEY_3);
    // Mode 1 is the one shown, so the zero in mode 0 shows that the clear went beyond it.
    EXPECT_EQ(trimOf(0, 0), 0);
    EXPECT_EQ(trimOf(1, 1), 0);
}

} // namespace
