/*
 * Drives the event sound form by key presses and checks that its rows and the entries of
 * config.model.eventSounds stay in step. EventSoundScreen adds access to the live entries and a
 * way to fill the list without keys, while inherited helpers move the focus, enter a row and
 * change values. KEY_3 adds a row, KEY_4 deletes the focused one and KEY_5 leaves the form. Tests
 * that cover storage set the model state, save, and load the file into a second Model or back into
 * the same one.
 */
#include "graphics/Images.h"
#include "model/ModelLimits.h"
#include "screens/sound/FormEventSound.h"
#include "tests/screens/sound/SoundScreenFixture.h"
#include "ui/dialogs/FormFilebox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

class EventSoundScreen : public SoundScreenFixture
{
protected:
    // Looks the entry up in the live model on each call, so a check after an edit or a reload
    // reads the current value and not an old copy.
    EventSound& sound(int i) { return config.model.eventSounds[static_cast<unsigned>(i)]; }
    int count() { return static_cast<int>(config.model.eventSounds.count()); }
    // Adds event sounds directly, as a loaded model holds them.
    void addSounds(int n)
    {
        onFirmware([n] {
            Model::startEditing();
            for (int i = 0; i < n; ++i)
                config.model.addEventSound();
            config.model.finishEditing(false);
        });
    }
    // Rows count from 0, and an empty list gives -1.
    int focusedRow(FormEventSound* form) { return form->focusedRow(); }
};

TEST_F(EventSoundScreen, RowsSetByKeysReachTheModelFile)
{
    onFirmware([] { config.model.state = 1; });
    auto* form = open<FormEventSound>();
    ASSERT_NE(form, nullptr);
    EXPECT_STREQ(form->getTitle()->c_str(), "Sounds on Event");
    EXPECT_EQ(form->rootFrame->getComponentsCount(), 0);
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON_ALT) << "no row: Play greyed";
    EXPECT_EQ(form->buttons[3].type, BUTTON_ICON_ALT) << "no row: Delete greyed";

    for (int i = 0; i < 3; ++i)
        tap(KEY_3);
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(focusedRow(form), 2) << "the new last row takes the focus";
    EXPECT_EQ(form->buttons[3].type, BUTTON_ICON);

    focusRow(form, 0);
    chooseSwitch(form->switchBoxes[0]->selectedSwitch(), form->switchBoxes[0], 2);
    focusRow(form, 1);
    // Within a row, column 1 is the file, 2 the delay and 3 the repeat.
    enterRow(2);
    // The delay is held in tenths of a second: 260 steps up from 0 would be 26.0 s, but the box
    // stops at 250.
    editBy(260);
    tap(KEY_ESC);
    focusRow(form, 2);
    enterRow(3);
    editBy(1);
    tap(KEY_ESC);

    // chooseSwitch takes an index from 0 and the stored id is one higher, so choice 2 gives id 3.
    EXPECT_EQ(sound(0).trigger.id, 3);
    EXPECT_EQ(sound(1).delay, 250) << "the delay stops at 25.0 s";
    String shown;
    form->delayBoxes[1]->getValueText(shown);
    EXPECT_EQ(std::string(shown.c_str()), "25.0s");
    EXPECT_EQ(sound(2).repeat, 1);
    EXPECT_TRUE(config.model.modified);

    tap(KEY_5);
    EXPECT_NE(top(), form);
    onFirmware([] { ASSERT_EQ(config.model.save(false), 0); });
    // A second Model reads the file, so the comparison rests on what was written and not on values
    // still in memory.
    auto loaded = std::make_unique<Model>(config.getChannels());
    ASSERT_EQ(loaded->load(config.model.fileName, false), 0);
    ASSERT_EQ(loaded->eventSounds.count(), 3u);
    for (int i = 0; i < 3; ++i) {
        const EventSound& a = sound(i);
        const EventSound& b = loaded->eventSounds[static_cast<unsigned>(i)];
        EXPECT_EQ(a.trigger.id, b.trigger.id) << i;
        // FLAG_LOADED is masked on both sides, so a difference in that bit alone does not count as
        // a changed trigger.
        EXPECT_EQ(a.trigger.flags & ~SwitchItem::FLAG_LOADED, b.trigger.flags & ~SwitchItem::FLAG_LOADED) << i;
        EXPECT_EQ(a.delay, b.delay) << i;
        EXPECT_EQ(a.repeat, b.repeat) << i;
        EXPECT_STREQ(a.file, b.file) << i;
    }
}

TEST_F(EventSoundScreen, DeletingTheLastRowFocusesTheNewLast)
{
    addSounds(3);
    auto* form = open<FormEventSound>();
    EXPECT_EQ(focusedRow(form), 0);
    focusRow(form, 2);
    tap(KEY_4);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(form->rootFrame->getComponentsCount(), 2);
    EXPECT_EQ(focusedRow(form), 1);
    tap(KEY_4);
    tap(KEY_4);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(focusedRow(form), -1);
    // This press meets an empty list with the focus at -1, where there is no entry to delete.
    tap(KEY_4);
    EXPECT_EQ(form->buttons[3].type, BUTTON_ICON_ALT);
}

TEST_F(EventSoundScreen, FortySoundsGreyAddAndKeyThreeAddsNothing)
{
    // Starts one short of the limit, so a single key press reaches it and both states of the Add
    // button are seen.
    addSounds(cMAX_SOUNDEVENTS - 1);
    auto* form = open<FormEventSound>();
    EXPECT_EQ(form->buttons[2].type, BUTTON_ICON);
    tap(KEY_3);
    EXPECT_EQ(count(), cMAX_SOUNDEVENTS);
    EXPECT_EQ(form->buttons[2].type, BUTTON_ICON_ALT);
    config.model.modified = 0;
    tap(KEY_3);
    EXPECT_EQ(count(), cMAX_SOUNDEVENTS);
    EXPECT_EQ(form->rootFrame->getComponentsCount(), cMAX_SOUNDEVENTS);
    EXPECT_EQ(focusedRow(form), cMAX_SOUNDEVENTS - 1);
}

TEST_F(EventSoundScreen, StoredFileSurvivesEditsUntilDotsArePicked)
{
    onFirmware([] {
        config.model.state = 1;
        Model::startEditing();
        for (int i = 0; i < 3; ++i)
            config.model.addEventSound();
        std::strcpy(config.model.eventSounds[1].file, "boom.wav");
        std::strcpy(config.model.eventSounds[2].file, "Alarm.wav");
        config.model.finishEditing(true);
        ASSERT_EQ(config.model.save(true), 0);
        Model::startEditing();
        // Emptying the list in memory means that the names checked below can come only from the
        // file.
        config.model.eventSounds.clear();
        config.model.finishEditing(false);
        // The name is copied first because load fills the same model that owns fileName, and its
        // argument must not depend on that buffer.
        const std::string name = config.model.fileName;
        ASSERT_EQ(config.model.load(name.c_str(), false), 0);
    });
    ASSERT_EQ(count(), 3);
    ASSERT_STREQ(sound(1).file, "boom.wav");

    auto* form = open<FormEventSound>();
    EXPECT_STREQ(form->fileBoxes[1]->shownText(), "boom.wav");
    EXPECT_STREQ(form->fileBoxes[2]->shownText(), "Alarm.wav");
    EXPECT_EQ(form->fileBoxes[0]->index, 0);
    focusRow(form, 1);
    // The steps let the form run, so that Play follows the newly focused row before its state is
    // read.
    harness.step(5);
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON) << "a file chosen: Play shown";

    enterRow(2);
    editBy(5);
    tap(KEY_ESC);
    EXPECT_EQ(sound(1).delay, 5);
    EXPECT_STREQ(sound(1).file, "boom.wav") << "a delay edit keeps the name";
    onFirmware([] { ASSERT_EQ(config.model.save(false), 0); });
    auto loaded = std::make_unique<Model>(config.getChannels());
    ASSERT_EQ(loaded->load(config.model.fileName, false), 0);
    EXPECT_STREQ(loaded->eventSounds[1].file, "boom.wav");
    EXPECT_STREQ(loaded->eventSounds[2].file, "Alarm.wav");

    // Row 1 still has the focus, so only its file column is entered. Entry 2 is checked too, to
    // show that clearing touches one row.
    enterRow(1);
    clearFile();
    EXPECT_EQ(top(), form);
    EXPECT_STREQ(sound(1).file, "") << "picking the dots clears it";
    EXPECT_STREQ(sound(2).file, "Alarm.wav");
    harness.step(5);
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON_ALT);
}

} // namespace
