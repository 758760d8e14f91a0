/*
 * Drives the audio player, its options and the microphone screen by key taps and checks the soft
 * keys, the open forms and the stored settings. The player and microphone tests show which keys
 * close or open a screen; the options tests follow a chosen file, two switches and the continue
 * toggle from the keys into the active model, and one goes on through a saved file. Volume, mute
 * and the volume control belong to the configuration rather than to a model, so the fixture saves
 * them and puts them back around each test. The form count includes the bottom screen, so 2 means
 * one screen is open above it.
 */
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/sound/FormAudioOptions.h"
#include "screens/sound/FormAudioPlayer.h"
#include "screens/sound/FormMicrophone.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormInputBox2.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Rows of the options: the file link, the two switches and the continue toggle.
enum { FILE_ROW = 3, NEXT_ROW = 5, PREV_ROW = 6, CONTINUE_ROW = 7 };

class AudioScreens : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        savedVolume = config.getVolume();
        savedEnabled = config.isSoundEnabled();
        savedControl = *config.getVolumeControl(VOLUME_MASTER);
    }
    void TearDown() override
    {
        // Slots 0 and 1 are the ones the tests move with chooseSwitch. They go back to rest even
        // when a test stopped half way.
        for (int slot = 0; slot < 2; ++slot)
            harness.inputs().set(slot, 0);
        *config.getVolumeControl(VOLUME_MASTER) = savedControl;
        config.setVolume(savedVolume);
        // setMute takes the opposite of what isSoundEnabled returned, hence the negation.
        config.setMute(!savedEnabled);
        // Calls that start and finish model editing must pair up; a count other than 0 means that
        // one was not closed.
        EXPECT_EQ(modelEditing, 0) << "a bracket was left open";
    }

    static Model& model() { return config.model; }
    static AudioPlayerSetting& player() { return config.model.audioPlayer; }
    static int focus(Form* f) { return f->rootFrame->getFocusIndex(); }
    // Taps towards the row, KEY_UP raising the index and KEY_DOWN lowering it. The limit of 60
    // taps ends the loop if the row cannot take the focus. A failed ASSERT here leaves just this
    // helper, and the calling test runs on.
    void moveTo(Form* f, int row)
    {
        for (int guard = 0; guard < 60 && focus(f) != row; ++guard)
            tap(focus(f) < row ? KEY_UP : KEY_DOWN);
        ASSERT_EQ(focus(f), row);
    }
    // Assigns a switch as a pilot would: open the box, move the input, accept. The steps give the
    // dialog time to notice the movement. The input then returns to 0, so the next choice starts
    // from rest.
    void chooseSwitch(int slot)
    {
        tap(KEY_ENTER);
        ASSERT_NE(dynamic_cast<FormInputBox2*>(harness.manager()->getActiveForm()), nullptr);
        harness.inputs().set(slot, 4000);
        harness.step(3);
        tap(KEY_5);
        harness.inputs().set(slot, 0);
    }
    static short controlId(int slot)
    {
        // Returns -1 if the slot has no control, so that a missing control does not crash the
        // test.
        const ControlItem* item = config.control.getItem(slot);
        return item ? item->id : -1;
    }
    // In the open file chooser: focuses an entry by name.
    void focusEntry(FormSelectFile* f, const char* name)
    {
        // Row 0 of the chooser is not an entry, and long lists are split into pages, so the entry
        // is pageStart + row - 1: row 3 on a page starting at 0 is entry 2. Row 0 and rows past
        // the end give an empty name. The entries are read afresh at each call, so this also works
        // after the chooser has changed folder.
        auto focused = [f]() -> std::string {
            const int row = f->rootFrame->getFocusIndex();
            const int index = f->pageStart + row - 1;
            return row > 0 && index < static_cast<int>(f->entries.count()) ? f->entries[static_cast<unsigned>(index)].name
                                                                             : "";
        };
        for (int i = 0; i < 30 && focused() != name; ++i)
            tap(KEY_UP);
        ASSERT_EQ(focused(), name);
    }
    FormSelectFile* openChooser(FormAudioOptions* f)
    {
        moveTo(f, FILE_ROW);
        tap(KEY_ENTER);
        // Null if the ENTER did not open a file chooser.
        return dynamic_cast<FormSelectFile*>(harness.manager()->getActiveForm());
    }
    FormAudioOptions* openOptions()
    {
        harness.open(new FormAudioOptions());
        return top<FormAudioOptions>();
    }
    void audioFiles()
    {
        // The set covers the filter: a lower-case and an upper-case ending that must both be
        // listed, a text file that must not, and a file one folder deeper. Four bytes of content
        // are enough because the files are listed and chosen but not played.
        for (const char* name : {"Audio/a.wav", "Audio/b.WAV", "Audio/notes.txt", "Audio/Live/c.wav"})
            harness.dataDir().write(name, "RIFF");
    }

    // Configuration values as found in SetUp, written back in TearDown.
    unsigned char savedVolume = 0;
    bool savedEnabled = true;
    SwitchItem savedControl;
};

TEST_F(AudioScreens, VolumeKeysFollowTheMasterVolumeAndItsControl)
{
    struct Case
    {
        bool assigned;
        bool enabled;
        unsigned char volume;
        SoftKeyType dec;
        SoftKeyType inc;
    };
    // Decrease is greyed when the sound is off, even at volume 8, and at volume 0; increase is
    // greyed at 16, the top. Once a control is assigned to the master volume both keys are greyed,
    // whatever the volume.
    const Case cases[] = {
        {false, false, 8, BUTTON_ICON_ALT, BUTTON_ICON},   {false, true, 0, BUTTON_ICON_ALT, BUTTON_ICON},
        {false, true, 1, BUTTON_ICON, BUTTON_ICON},        {false, true, 15, BUTTON_ICON, BUTTON_ICON},
        {false, true, 16, BUTTON_ICON, BUTTON_ICON_ALT},   {true, true, 8, BUTTON_ICON_ALT, BUTTON_ICON_ALT},
        {true, false, 0, BUTTON_ICON_ALT, BUTTON_ICON_ALT},
    };
    for (const Case& c : cases) {
        SwitchItem control(true, false);
        if (c.assigned)
            control.setSwitchFunc(0, controlId(0), 4000);
        *config.getVolumeControl(VOLUME_MASTER) = control;
        config.setVolume(c.volume);
        config.setMute(!c.enabled);
        // Built after the settings, because the key types are checked straight after construction.
        // The form is not handed to the manager, so the test deletes it itself.
        auto* f = new FormAudioPlayer();
        EXPECT_EQ(f->buttons[3].type, c.dec) << c.assigned << c.enabled << int(c.volume);
        EXPECT_EQ(f->buttons[4].type, c.inc) << c.assigned << c.enabled << int(c.volume);
        EXPECT_EQ(f->buttons[3].content, &Images::DecVol);
        EXPECT_EQ(f->buttons[4].content, &Images::IncVol);
        delete f;
    }
}

TEST_F(AudioScreens, ThePlayerOnlyOpensItsOptionsAndCloses)
{
    harness.open(new FormAudioPlayer());
    auto* f = top<FormAudioPlayer>();
    EXPECT_EQ(f->buttons[0].content, &Images::Options);
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 0);
    const unsigned char volume = config.getVolume();
    // KEY_5 is in this list: it closes the options but not the player, where its place holds the
    // volume-up picture. The volume is compared after the loop to show that these taps did not
    // change it either.
    for (uint32_t key : {KEY_2, KEY_3, KEY_4, KEY_5, KEY_ENTER, KEY_UP, KEY_DOWN}) {
        tap(key);
        EXPECT_EQ(formsOpen(), 2) << key;
        EXPECT_EQ(top<Form>(), f) << key;
    }
    EXPECT_EQ(config.getVolume(), volume);
    tap(KEY_1);
    ASSERT_EQ(formsOpen(), 3);
    ASSERT_NE(dynamic_cast<FormAudioOptions*>(harness.manager()->getActiveForm()), nullptr);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 2);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 0);
}

TEST_F(AudioScreens, OptionsByKeysSurviveSaveAndLoad)
{
    audioFiles();
    model().name.assign("Tunes");
    // Set beforehand so that the single toggle below turns it off, which makes the stored value
    // differ from the starting one.
    player().playerFlags |= AudioPlayerSetting::FLAG_CONTINUOUS;
    FormAudioOptions* f = openOptions();
    EXPECT_EQ(static_cast<Label*>(f->rootFrame->getComponent(0))->text, "Model: Tunes");
    EXPECT_EQ(f->fileLink->text, "...");
    EXPECT_EQ(f->continueButton->image, &Images::ConfirmSmall);

    FormSelectFile* chooser = openChooser(f);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->entries.count(), 5u) << "none, up, the sub-folder and the two sound files";
    focusEntry(chooser, "a.wav");
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_STREQ(player().path.c_str(), "./Audio/a.wav");
    EXPECT_EQ(f->fileLink->text, "./Audio/a.wav");

    moveTo(f, NEXT_ROW);
    // Two different slots, so that a mix-up of next and previous would show in the ids.
    chooseSwitch(0);
    moveTo(f, PREV_ROW);
    chooseSwitch(1);
    EXPECT_EQ(player().next.id, controlId(0));
    EXPECT_EQ(player().prev.id, controlId(1));
    moveTo(f, CONTINUE_ROW);
    tap(KEY_ENTER);
    EXPECT_EQ(player().playerFlags & AudioPlayerSetting::FLAG_CONTINUOUS, 0);
    EXPECT_EQ(f->continueButton->image, &Images::RejectSmall);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 1);

    model().state = 1;
    model().modified = 1;
    ASSERT_EQ(model().save(false), 0);
    model().state = 0;
    // Loading into a separate model means the values below come from the file and not from what
    // the active model still holds.
    Model loaded(config.getChannels());
    ASSERT_EQ(loaded.load(model().fileName, false), 0);
    EXPECT_STREQ(loaded.audioPlayer.path.c_str(), "./Audio/a.wav");
    EXPECT_EQ(loaded.audioPlayer.next.id, controlId(0));
    EXPECT_EQ(loaded.audioPlayer.prev.id, controlId(1));
    EXPECT_EQ(loaded.audioPlayer.playerFlags & AudioPlayerSetting::FLAG_CONTINUOUS, 0);

    // Opened again, the options show what is stored.
    f = openOptions();
    EXPECT_EQ(f->fileLink->text, "./Audio/a.wav");
    EXPECT_EQ(f->nextBox->item.id, controlId(0));
    EXPECT_EQ(f->prevBox->item.id, controlId(1));
    EXPECT_EQ(f->continueButton->image, &Images::RejectSmall);
}

TEST_F(AudioScreens, ACancelledChoiceKeepsTheFileAndNoneClearsIt)
{
    audioFiles();
    FormAudioOptions* f = openOptions();
    FormSelectFile* chooser = openChooser(f);
    focusEntry(chooser, "b.WAV");
    // ENTER on a file takes it at once, just as KEY_5 does in the test above.
    tap(KEY_ENTER);
    ASSERT_STREQ(player().path.c_str(), "./Audio/b.WAV");

    // Browsing into a folder and cancelling there, or leaving by escape, changes nothing.
    chooser = openChooser(f);
    EXPECT_STREQ(chooser->target->c_str(), "./Audio") << "the chooser starts in the audio folder";
    focusEntry(chooser, "Live");
    // ENTER on a folder goes into it and keeps the same chooser open, so the pointer stays valid
    // for the next search.
    tap(KEY_ENTER);
    focusEntry(chooser, "c.wav");
    tap(KEY_1);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_STREQ(player().path.c_str(), "./Audio/b.WAV");
    EXPECT_EQ(f->fileLink->text, "./Audio/b.WAV");
    chooser = openChooser(f);
    // Escape goes up one folder level at a time, so from the audio folder it takes three taps to
    // leave. The chooser must still be open before each tap, and it closes after the last one.
    for (const char* folder : {"./Audio", ".", ""}) {
        ASSERT_EQ(formsOpen(), 3);
        EXPECT_STREQ(chooser->target->c_str(), folder);
        tap(KEY_ESC);
    }
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_STREQ(player().path.c_str(), "./Audio/b.WAV");

    chooser = openChooser(f);
    // The "..." entry stands for no file: choosing it clears the path, unlike a cancel, which
    // keeps it.
    focusEntry(chooser, "...");
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_STREQ(player().path.c_str(), "");
    EXPECT_EQ(f->fileLink->text, "...");
}

TEST_F(AudioScreens, TheOptionsFindNoAudioFolderAndStillChoose)
{
    // Only a top-level file is written and no Audio folder, so the chooser has to start in the
    // folder above, and the stored path has no Audio part.
    harness.dataDir().write("Top.wav", "RIFF");
    FormAudioOptions* f = openOptions();
    FormSelectFile* chooser = openChooser(f);
    ASSERT_NE(chooser, nullptr);
    focusEntry(chooser, "Top.wav");
    tap(KEY_5);
    EXPECT_STREQ(player().path.c_str(), "./Top.wav");
}

TEST_F(AudioScreens, OnlyKey5AndEscapeCloseTheMicrophone)
{
    harness.open(new FormMicrophone());
    auto* f = top<FormMicrophone>();
    EXPECT_EQ(f->getTimeout(), 20);
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 0);
    for (uint32_t key : {KEY_1, KEY_2, KEY_3, KEY_4, KEY_ENTER, KEY_UP, KEY_DOWN}) {
        tap(key);
        EXPECT_EQ(formsOpen(), 2) << key;
        EXPECT_EQ(top<Form>(), f) << key;
    }
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    // The same screen made through its instance function, which opens it for the second way out,
    // by escape.
    harness.open(FormMicrophone::instance(nullptr));
    ASSERT_EQ(formsOpen(), 2);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

} // namespace
