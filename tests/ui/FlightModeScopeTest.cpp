/*
 * Checks how a form follows the model's active flight mode and how a value is kept per mode or
 * shared by all. FlightModeScope ties form.flightModeIndex to config.model: follow() takes over a
 * change of the active mode, write() changes one mode or all, and toggle() switches the shared
 * flag. The fixture gives three modes the delays 10, 20 and 30, with mode 1 active, so each check
 * can tell from the delays which modes were written.
 */
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FlightModeScope.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"

#include <vector>

namespace {

// Three flight modes whose delay stands for a per-mode value; bit 0x04 of flags is its global flag.
class FlightModeScopeTest : public DialogFixture
{
protected:
    static constexpr uint8_t cBIT = 0x04;

    void SetUp() override
    {
        DialogFixture::SetUp();
        // The model is replaced on the firmware thread, and its changes sit between startEditing
        // and finishEditing. The fresh model brings one mode; two copies of it make three.
        harness.runOnFirmware([] {
            Model fresh(24);
            Model::startEditing();
            config.model = fresh;
            for (int i = 1; i < 3; ++i) {
                FlightMode mode;
                mode = config.model.flightModes[0];
                config.model.addFlightMode(mode);
            }
            for (int i = 0; i < 3; ++i)
                config.model.flightModes[i].delay = static_cast<short>(10 * (i + 1));
            config.model.actualFlightMode = 1;
            config.model.finishEditing(false);
        });
    }
    // Reads up to flightModeCount, so a wrong number of modes fails the comparisons as well.
    std::vector<short> delays()
    {
        std::vector<short> out;
        for (int i = 0; i < config.model.flightModeCount; ++i)
            out.push_back(config.model.flightModes[i].delay);
        return out;
    }
    // Handed to toggle(), which uses it to carry the shown mode's value to the others; the source
    // comes first.
    static void copyDelay(FlightMode& from, FlightMode& to) { to.delay = from.delay; }

    Form form;
    uint8_t flags = 0;
};

TEST_F(FlightModeScopeTest, FollowsTheActiveModeAndWritesByFlag)
{
    FlightModeScope scope(&form, &config.model);
    // The constructor has already taken over mode 1, so follow() reports a change only after the
    // active mode moves.
    EXPECT_EQ(form.flightModeIndex, 1);
    EXPECT_FALSE(scope.follow());
    config.model.actualFlightMode = 2;
    EXPECT_TRUE(scope.follow());
    EXPECT_EQ(scope.shownMode(), &config.model.flightModes[2]);

    scope.write(false, [](FlightMode& mode) { mode.delay = 99; });
    EXPECT_EQ(delays(), (std::vector<short>{10, 20, 99}));
    scope.write(true, [](FlightMode& mode) { mode.delay = 5; });
    EXPECT_EQ(delays(), (std::vector<short>{5, 5, 5}));
}

TEST_F(FlightModeScopeTest, GlobalAsksFirstSingleDoesNot)
{
    Buttonbox button(&Images::Single);
    bool changed = false;
    // toggle() waits inside the question, while runOnFirmware returns with the question still
    // open; changed is set only once a key has answered it. The variables captured by reference
    // therefore have to outlive press().
    auto press = [&] {
        harness.runOnFirmware([&] {
            FlightModeScope scope(&form, &config.model);
            // Set after the scope is built, because the constructor puts the active mode, 1, here.
            // Showing mode 2 makes the source plain: 30 is spread, not 20.
            form.flightModeIndex = 2;
            button.selected = true;
            changed = scope.toggle(&button, &flags, cBIT, copyDelay);
        });
    };
    // No press reported: nothing happens.
    FlightModeScope idle(&form, &config.model);
    EXPECT_FALSE(idle.toggle(&button, &flags, cBIT, copyDelay));

    press();
    ASSERT_NE(dynamic_cast<FormYesNo*>(top<Form>()), nullptr);
    tap(KEY_1);
    EXPECT_FALSE(changed);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(button.image, &Images::Single);
    EXPECT_FALSE(button.selected) << "the press is taken";

    press();
    tap(KEY_5);
    EXPECT_TRUE(changed);
    EXPECT_EQ(flags, cBIT);
    EXPECT_EQ(button.image, &Images::Global);
    EXPECT_EQ(delays(), (std::vector<short>{30, 30, 30})) << "the shown mode's value everywhere";

    // Going back to single only clears the flag, so there is nothing to confirm and no key is
    // tapped.
    press();
    EXPECT_TRUE(changed) << "back to single without a question";
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(button.image, &Images::Single);
    EXPECT_EQ(config.model.modified, 1);
}

TEST_F(FlightModeScopeTest, InertWhileLoadingOrWithoutAShownMode)
{
    Buttonbox button(&Images::Single);
    harness.runOnFirmware([&] {
        FlightModeScope scope(&form, &config.model);
        scope.loading = true;
        button.selected = true;
        EXPECT_FALSE(scope.toggle(&button, &flags, cBIT, copyDelay));
        EXPECT_FALSE(button.selected) << "the press is taken all the same";
        scope.loading = false;
        // Index 7 is past the three modes, so there is no shown mode to copy from and the toggle
        // gives up before asking.
        form.flightModeIndex = 7;
        button.selected = true;
        EXPECT_FALSE(scope.toggle(&button, &flags, cBIT, copyDelay));
    });
    EXPECT_EQ(dynamic_cast<FormYesNo*>(top<Form>()), nullptr) << "no question asked";
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(delays(), (std::vector<short>{10, 20, 30}));
}

TEST_F(FlightModeScopeTest, ReloadsWithTheLoadingFlagOnAModeChange)
{
    FlightModeScope scope(&form, &config.model);
    int reloads = 0;
    // The flag has to be up while controls are refilled, since toggle() ignores presses then, and
    // down again afterwards or the form would stay inert.
    auto reload = [&] {
        EXPECT_TRUE(scope.loading);
        ++reloads;
    };
    EXPECT_FALSE(scope.followAndReload(reload));
    // Moves the active mode from 1 to 0, so exactly one reload is due.
    config.model.actualFlightMode = 0;
    EXPECT_TRUE(scope.followAndReload(reload));
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(scope.loading);
    EXPECT_EQ(scope.shownIndex(), 0);
}

TEST(FlightModeScopeRelated, MovesByTheChangeWithinItsOwnRange)
{
    struct Case
    {
        // The related value moves by newValue - stored and is then held within min and max: 120 +
        // (110 - 100) = 130 becomes 125, and -90 + (30 - 50) = -110 becomes -100. An unchanged
        // value leaves it alone, as 40 shows.
        int related, newValue, stored, min, max, expected;
    } cases[] = {
        {100, 110, 100, 0, 125, 110}, {120, 110, 100, 0, 125, 125}, {5, 90, 100, 0, 125, 0},
        {-90, 30, 50, -100, 100, -100}, {40, 10, 10, -100, 100, 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlightModeScope::moveRelated(c.related, c.newValue, c.stored, c.min, c.max), c.expected)
            << c.related << " " << c.newValue << " " << c.stored;
}

} // namespace
