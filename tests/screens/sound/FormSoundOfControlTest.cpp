/*
 * Drives the form that gives proportional controls a sound, and checks the choices against
 * config.model.soundsOfControls. Each of the six rows pairs a slider with a mode and, for the
 * voice mode, a file. stepMode changes a mode by keys, and saveAndCompare writes the model and
 * reads it back into a second one. The last test goes beyond the form: it leaves the screen, moves
 * the slider and watches the status message for the beep.
 */
#include "screens/sound/FormSoundOfControl.h"
#include "tests/screens/sound/SoundScreenFixture.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Selectbox.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Index from 0, used for both the slider choice and the input; the control stores it one higher,
// here as id 5.
constexpr int cSLIDER = 4;

class SoundOfControlScreen : public SoundScreenFixture
{
protected:
    SoundOfControl& entry(int i) { return config.model.soundsOfControls[i]; }
    // Moves the mode choice of a row by `steps` options.
    void stepMode(Form* form, int row, int steps)
    {
        // Column 1 of a row is the mode and column 2 the file. KEY_ESC at the end leaves the row
        // again, so that the next call can move the focus.
        focusRow(form, row);
        enterRow(1);
        editBy(steps);
        tap(KEY_ESC);
    }
    // Callers set the model state to 1 beforehand. The file goes into a separate Model, so equal
    // values show that they were really written and read.
    void saveAndCompare()
    {
        onFirmware([] { ASSERT_EQ(config.model.save(false), 0); });
        auto loaded = std::make_unique<Model>(config.getChannels());
        ASSERT_EQ(loaded->load(config.model.fileName, false), 0);
        for (int i = 0; i < FormSoundOfControl::cROWS; ++i) {
            const SoundOfControl& a = entry(i);
            const SoundOfControl& b = loaded->soundsOfControls[i];
            EXPECT_EQ(a.control.id, b.control.id) << i;
            EXPECT_EQ(a.type, b.type) << i;
            EXPECT_STREQ(a.file, b.file) << i;
        }
    }
};

TEST_F(SoundOfControlScreen, SixRowsWithoutControlsAndModesByKeys)
{
    onFirmware([] { config.model.state = 1; });
    auto* form = open<FormSoundOfControl>();
    ASSERT_NE(form, nullptr);
    EXPECT_STREQ(form->getTitle()->c_str(), "Sound of Prop. Controls");
    ASSERT_EQ(form->rootFrame->getComponentsCount(), 6) << "six rows with no control assigned";
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(form->controlBoxes[i]->item.isAssigned());
        EXPECT_STREQ(form->modeBoxes[i]->shownText(), "None");
        EXPECT_FALSE(form->fileBoxes[i]->isVisible());
    }

    for (int i = 0; i < 6; ++i) {
        focusRow(form, i);
        chooseSlider(form->controlBoxes[i]->selectedSwitch(), form->controlBoxes[i], i);
        // From mode 0, i % 4 steps give the rows the modes 0, 1, 2, 3, 0, 1, so each mode is
        // stored at least once and only row 2 ends up with a file box.
        stepMode(form, i, i % 4);
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(entry(i).control.id, i + 1) << i;
        EXPECT_EQ(entry(i).type, i % 4) << i;
        EXPECT_EQ(form->fileBoxes[i]->isVisible(), i % 4 == SoundOfControl::TYPE_VOICE) << i;
    }
    tap(KEY_5);
    EXPECT_NE(top(), form);
    saveAndCompare();
}

TEST_F(SoundOfControlScreen, VoiceShowsTheFileChoiceAtOnceOtherModesHideIt)
{
    auto* form = open<FormSoundOfControl>();
    focusRow(form, 1);
    enterRow(1);
    // ENTER starts the change and nothing confirms it until the second ENTER below. Two steps up
    // from None reach the voice mode, the third reaches vibration, so the file box has to follow
    // the moving choice and not the confirmed one.
    tap(KEY_ENTER);
    taps(KEY_UP, 2);
    EXPECT_TRUE(form->fileBoxes[1]->isVisible()) << "while the choice still moves";
    tap(KEY_UP);
    EXPECT_FALSE(form->fileBoxes[1]->isVisible());
    tap(KEY_ENTER);
    EXPECT_EQ(entry(1).type, SoundOfControl::TYPE_VIBRATION);
}

TEST_F(SoundOfControlScreen, StoredModeOutsideTheOptionsSelectsNone)
{
    onFirmware([] {
        Model::startEditing();
        config.model.soundsOfControls[2].type = 7;
        // The low 16 bits of 65536 + 2 are 2, a valid mode. A choice that cut the value to 16 bits
        // would take it for the voice mode.
        config.model.soundsOfControls[3].type = 65536 + 2;
        config.model.finishEditing(false);
    });
    auto* form = open<FormSoundOfControl>();
    // -1 means that no option is selected, which is not the same as the option "None".
    EXPECT_EQ(form->modeBoxes[2]->index, -1);
    EXPECT_EQ(form->modeBoxes[3]->index, -1);
    EXPECT_FALSE(form->fileBoxes[2]->isVisible());
    focusRow(form, 2);
    chooseSlider(form->controlBoxes[2]->selectedSwitch(), form->controlBoxes[2], cSLIDER);
    EXPECT_EQ(entry(2).type, 7) << "a control edit keeps a mode the choice cannot show";
    EXPECT_EQ(entry(2).control.id, cSLIDER + 1);
}

TEST_F(SoundOfControlScreen, StoredFileSurvivesModeEditsUntilDotsArePicked)
{
    onFirmware([] {
        config.model.state = 1;
        Model::startEditing();
        config.model.soundsOfControls[0].type = SoundOfControl::TYPE_VOICE;
        std::strcpy(config.model.soundsOfControls[0].file, "boom.wav");
        config.model.finishEditing(true);
        ASSERT_EQ(config.model.save(true), 0);
        Model::startEditing();
        // Only the copy in memory is cleared, after the save, so the name checked below has to
        // come from the load.
        config.model.soundsOfControls[0].file[0] = '\0';
        config.model.finishEditing(false);
        // Kept in a string of its own, since load works on the very model that holds fileName.
        const std::string name = config.model.fileName;
        ASSERT_EQ(config.model.load(name.c_str(), false), 0);
    });
    ASSERT_STREQ(entry(0).file, "boom.wav");
    auto* form = open<FormSoundOfControl>();
    EXPECT_TRUE(form->fileBoxes[0]->isVisible());
    EXPECT_STREQ(form->fileBoxes[0]->shownText(), "boom.wav");

    // One step up from voice is vibration, which hides the file box, and the step of -1 below
    // returns to voice. The name has to outlive the time in which it is not shown.
    stepMode(form, 0, 1);
    EXPECT_EQ(entry(0).type, SoundOfControl::TYPE_VIBRATION);
    EXPECT_STREQ(entry(0).file, "boom.wav") << "a mode change keeps the name";
    stepMode(form, 0, -1);
    EXPECT_TRUE(form->fileBoxes[0]->isVisible());
    saveAndCompare();
    EXPECT_STREQ(entry(0).file, "boom.wav");

    enterRow(2);
    clearFile();
    EXPECT_EQ(top(), form);
    EXPECT_STREQ(entry(0).file, "");
}

TEST_F(SoundOfControlScreen, CentreBeepSetOnTheScreenBeepsWhenTheSliderCrossesTheCentre)
{
    // The slider rests on the positive side before the control is assigned, so the later move from
    // 3000 to -3000 crosses the centre once.
    harness.inputs().set(cSLIDER, 3000);
    harness.step(2);
    auto* form = open<FormSoundOfControl>();
    chooseSlider(form->controlBoxes[0]->selectedSwitch(), form->controlBoxes[0], cSLIDER);
    stepMode(form, 0, 1);
    ASSERT_EQ(entry(0).type, SoundOfControl::TYPE_CENTER_BEEP);
    tap(KEY_5);
    onFirmware([] {
        config.setSoundProfile(SOUND_PROFILE_2);
        Model::startEditing();
        config.model.state = 4;
        config.model.finishEditing(false);
        // The beep is observed through the status message, so an empty one is set first to keep
        // earlier text from passing as a beep.
        Form::setStatusMessage("", 1);
    });
    // With the slider still at 3000 no beep may appear, which ties the message below to the
    // crossing alone.
    harness.step(5);
    EXPECT_STRNE(Form::getStatusMessage(), "Beep 1");
    harness.inputs().set(cSLIDER, -3000);
    harness.step(3);
    EXPECT_STREQ(Form::getStatusMessage(), "Beep 1");
}

} // namespace
