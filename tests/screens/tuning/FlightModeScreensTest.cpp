/*
 * Tests the flight mode list and the dialogs reached from it: reordering, adding, renaming the
 * default, deleting and editing in the row. Storage and display differ in order: the default mode
 * is stored at position 0 but shown as the last row, while row r above it shows position r + 1.
 * The tests focus a row, tap a soft key, answer the dialog that opens and then compare the stored
 * labels and the focused row. Keys 1 and 2 move a mode down and up, key 3 adds and key 4 opens the
 * options.
 */
#include "graphics/Images.h"
#include "screens/tuning/FormFlightMode.h"
#include "screens/tuning/FormFlightModeEdit.h"
#include "screens/tuning/FormFlightModeOptions.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Selectbox.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Adds a compact view of the stored order and a way to open the list with a chosen row focused.
class FlightModeScreens : public TuningFixture
{
protected:
    // The labels in list order, position 0 first.
    std::vector<std::string> labels()
    {
        // Copies the labels into std::string, so a failed comparison prints the whole order at
        // once.
        std::vector<std::string> out;
        for (int i = 0; i < config.model.flightModeCount; ++i)
            out.push_back(config.model.flightModes[i].label.c_str());
        return out;
    }
    // The soft keys depend on the focused row, so they are recomputed before the first tap.
    FormFlightMode* openList(int focusRow)
    {
        FormFlightMode* list = open(new FormFlightMode(nullptr));
        onFirmware([list, focusRow] {
            list->getComponent()->setFocus(true, focusRow);
            list->checkButtons();
        });
        return list;
    }
};

// The default mode needs no switch because it applies when no other mode does, so its switch box
// is neither shown nor focusable. With one row there is nowhere to move it, which greys both arrow
// keys.
TEST_F(FlightModeScreens, DefaultOnlyListShowsOneRowWithoutSwitch)
{
    buildModel([](Model& m) { m.flightModes[0].label.assign("Default"); });
    FormFlightMode* list = openList(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getComponent()->getComponentsCount(), 1);
    EXPECT_FALSE(list->switches[0]->isVisible());
    EXPECT_FALSE(list->switches[0]->isFocusable());
    EXPECT_EQ(list->buttons[0].type, BUTTON_ICON_ALT);
    EXPECT_EQ(list->buttons[1].type, BUTTON_ICON_ALT);
    EXPECT_EQ(list->buttons[2].type, BUTTON_ICON);
    EXPECT_EQ(list->buttons[3].type, BUTTON_ICON);
    EXPECT_EQ(list->getFirstRow()->getComponentsCount(), 4);
}

// Moving changes the stored positions, and the focus travels with the mode so that repeated taps
// keep moving the same one. Row 0 is "A" at position 1.
TEST_F(FlightModeScreens, MovingDownSwapsTheModesAndTheFocusFollows)
{
    buildModel([](Model& m) {
        addMode(m, "A");
        addMode(m, "B");
    });
    FormFlightMode* list = openList(0);
    EXPECT_EQ(list->buttons[0].type, BUTTON_ICON);
    tap(KEY_1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Default", "B", "A"}));
    EXPECT_EQ(list->getComponent()->getFocusIndex(), 1);
    EXPECT_EQ(list->buttons[0].type, BUTTON_ICON_ALT) << "the row above the default cannot move down";
    // The key is greyed here, and the order must stay as it is: a swap would make "A" the default
    // mode.
    tap(KEY_1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Default", "B", "A"}));
    tap(KEY_2);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Default", "A", "B"}));
    EXPECT_EQ(list->getComponent()->getFocusIndex(), 0);
}

// Key 3 opens a dialog in which KEY_5 copies, KEY_3 appends a blank mode and ESC cancels. New
// modes go to the end of the storage, which is the row just above the default.
TEST_F(FlightModeScreens, AddingCopiesOrAppendsABlankMode)
{
    buildModel([](Model& m) {
        m.flightModes[0].label.assign("Default");
        m.flightModes[0].delay = 12;
        std::strcpy(m.flightModes[0].announcement, "fm.wav");
        addMode(m, "Speed");
        m.flightModes[1].id = 7;
    });
    // With two modes row 1 is the default, so the copy must carry its label, delay and
    // announcement and not those of "Speed".
    FormFlightMode* list = openList(1);
    tap(KEY_3);
    ASSERT_NE(dynamic_cast<FormFlightModeEdit*>(top()), nullptr);
    tap(KEY_5);
    ASSERT_EQ(top(), list);
    ASSERT_EQ(config.model.flightModeCount, 3);
    const FlightMode& copy = config.model.flightModes[2];
    EXPECT_STREQ(copy.label.c_str(), "Default");
    // A copy gets an id of its own, one above the 7 of "Speed"; the blank mode continues with 9.
    EXPECT_EQ(copy.id, 8);
    EXPECT_EQ(copy.delay, 12);
    EXPECT_STREQ(copy.announcement, "fm.wav");
    EXPECT_EQ(list->getComponent()->getFocusIndex(), 1) << "the new mode's row, above the default";

    tap(KEY_3);
    tap(KEY_3);
    ASSERT_EQ(config.model.flightModeCount, 4);
    const FlightMode& blank = config.model.flightModes[3];
    EXPECT_STREQ(blank.label.c_str(), "");
    EXPECT_EQ(blank.id, 9);
    EXPECT_EQ(blank.delay, 0);
    EXPECT_FALSE(blank.modeSwitch.isAssigned());
    EXPECT_STREQ(blank.announcement, "");
    EXPECT_EQ(list->getComponent()->getFocusIndex(), 2);

    tap(KEY_3);
    tap(KEY_ESC);
    EXPECT_EQ(config.model.flightModeCount, 4) << "escape adds nothing";
}

// The stored file name may not be among the sounds on offer. The box must still show it, and a
// change elsewhere on the screen must not overwrite it.
TEST_F(FlightModeScreens, OptionsKeepAnAnnouncementTheSoundListLacks)
{
    buildModel([](Model& m) {
        m.flightModes[0].label.assign("Default");
        addMode(m, "A");
        std::strcpy(m.flightModes[1].announcement, "gone.wav");
    });
    openList(0);
    tap(KEY_4);
    auto* options = dynamic_cast<FormFlightModeOptions*>(top());
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->position, 1);
    EXPECT_STREQ(options->fileBox->selectedValue(), "gone.wav");
    // Another row of the screen changes (the announcement switch): the name stays.
    onFirmware([options] { FormFlightModeOptions::selectedIndexChanged(options, options->switchBox); });
    // The callback serves several widgets, so a change of the switch box must not store the file
    // box's entry as well.
    EXPECT_STREQ(config.model.flightModes[1].announcement, "gone.wav");
    EXPECT_TRUE(config.model.modified);
    // Choosing none stores "..." as before.
    onFirmware([options] {
        options->fileBox->setIndex(0);
        FormFlightModeOptions::selectedIndexChanged(options, options->fileBox);
    });
    EXPECT_STREQ(config.model.flightModes[1].announcement, "...");
}

// Setting a default swaps the chosen mode with position 0, and deleting closes the gap. Both ask
// first, and a no returns to the options with the same row focused.
TEST_F(FlightModeScreens, SetAsDefaultAndDeleteAskFirst)
{
    buildModel([](Model& m) {
        m.flightModes[0].label.assign("Default");
        addMode(m, "A");
        addMode(m, "B");
    });
    FormFlightMode* list = openList(1);
    tap(KEY_4);
    auto* options = dynamic_cast<FormFlightModeOptions*>(top());
    ASSERT_NE(options, nullptr);
    // Row 1 of three shows stored position 2, which is "B".
    EXPECT_EQ(options->position, 2);
    onFirmware([options] { options->getComponent()->setFocus(true, 5); });
    tap(KEY_ENTER);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_1);
    EXPECT_EQ(top(), options) << "no keeps the options open";
    tap(KEY_ENTER);
    tap(KEY_5);
    EXPECT_EQ(top(), list);
    // "B" and "Default" have changed places while "A" keeps position 1.
    EXPECT_EQ(labels(), (std::vector<std::string>{"B", "A", "Default"}));
    EXPECT_FALSE(list->switches[2]->isVisible()) << "the new default row has no switch";

    // Deleting the active mode makes the default active.
    giveModesSwitches();
    // "A" at position 1 is active when it is deleted, so the active index has to go back to 0
    // instead of pointing at the mode that moved up.
    setActiveMode(1);
    onFirmware([list] { list->getComponent()->setFocus(true, 0); });
    tap(KEY_4);
    onFirmware([this] { top()->getComponent()->setFocus(true, 6); });
    tap(KEY_ENTER);
    tap(KEY_5);
    EXPECT_EQ(labels(), (std::vector<std::string>{"B", "Default"}));
    EXPECT_EQ(config.model.actualFlightMode, 0);
}

// Rows and stored positions are shifted against each other, so both a normal row and the last one
// are edited.
TEST_F(FlightModeScreens, RowEditsReachTheModeOfTheRow)
{
    buildModel([](Model& m) {
        m.flightModes[0].label.assign("Default");
        addMode(m, "A");
    });
    FormFlightMode* list = openList(0);
    change(list->delays[0], static_cast<short>(25));
    EXPECT_EQ(config.model.flightModes[1].delay, 25);
    onFirmware([list] { list->getComponent()->setFocus(true, 1); });
    change(list->delays[1], static_cast<short>(7));
    EXPECT_EQ(config.model.flightModes[0].delay, 7) << "the last row is the default mode";
    String shown;
    list->delays[0]->getValueText(shown);
    // Delays are stored in tenths: 25 is shown as 2.5.
    EXPECT_NE(std::string(shown.c_str()).find("2.5"), std::string::npos);
}

} // namespace
