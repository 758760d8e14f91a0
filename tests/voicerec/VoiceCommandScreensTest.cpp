/*
 * Drives the voice command screens with simulated key presses and checks both what they show and
 * what they store. The fixture opens a form through the harness, moves the focus, taps keys and
 * then reads the form's widgets, the model and the global voice data. Model and configuration
 * outlive a single test, so SetUp puts the voice parts back to known values and TearDown frees the
 * samples. Model settings are read and written between startEditing and finishEditing. Some tests
 * go on to save to the data directory and load the result into fresh objects.
 */
#include "base/Json.h"
#include "base/MemoryPool.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/screens/support/ScreenKeys.h"
#include "ui/Row.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "voicerec/FormVoiceCommand.h"
#include "voicerec/FormVoiceCommandSettings.h"
#include "voicerec/FormVoiceRecognitionTest.h"
#include "voicerec/VoiceRecognition.h"
#include "voicerec/VoiceRecognitionData.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Child indices in the root frame. Commands count from 1, so command n sits in row
// ROW_FIRST_COMMAND + n - 1, while names, samples and enable bits use n itself because entry 0 is
// the keyword.
enum { ROW_MODE, ROW_PTT, ROW_KEYWORD, ROW_HEADER, ROW_FIRST_COMMAND };

class VoiceCommandScreens : public ScreenKeys
{
protected:
    void SetUp() override
    {
        ScreenKeys::SetUp();
        onFirmware([] {
            Model::startEditing();
            model().voiceRecSettings.reset();
            model().finishEditing(false);
            // Cleared last, after the edit has been finished, so that a non-zero value later in a
            // test comes from the screen's own changes.
            model().modified = 0;
        });
        for (auto& name : data().names)
            name.clear();
        data().sensitivity = 50;
        data().volume = 50;
        // -1 stands for nothing recognised; 0 would already be the keyword's entry.
        data().recognised = -1;
    }
    void TearDown() override
    {
        // Tests put pool memory into these slots, and the slots belong to the global data, so
        // without this the blocks would stay allocated for the next test.
        for (auto& entry : data().samples)
            for (TimeSeries& s : entry)
                s.destroy();
    }

    static Model& model() { return config.model; }
    void onFirmware(std::function<void()> action) { harness.runOnFirmware(std::move(action)); }
    void taps(uint32_t key, int n)
    {
        for (int i = 0; i < n; ++i)
            tap(key);
    }
    // Enters the focused row and moves to its focusable box `child`.
    void enterRow(int child)
    {
        tap(KEY_ENTER);
        taps(KEY_UP, child);
    }
    static VoiceRecognitionData& data() { return config.voiceRecognition; }

    FormVoiceCommand* openScreen()
    {
        harness.open(FormVoiceCommand::instance(nullptr));
        return top<FormVoiceCommand>();
    }
    // Moves the mode box from `from` to `to` one option at a time and commits it; true when the
    // explanation came up on the way (it is checked and closed with Ok).
    bool stepMode(FormVoiceCommand* form, int from, int to)
    {
        focusRow(form->rootFrame, ROW_MODE);
        tap(KEY_ENTER);
        bool explained = false;
        // Walks in either direction and stops when i reaches `to`. From 2 to 0 it taps down twice
        // and passes mode 1; with from equal to `to` it only enters and leaves the box.
        for (int i = from; i != to; i += to > from ? 1 : -1) {
            tap(to > from ? KEY_UP : KEY_DOWN);
            // Looked for after each single tap, because an open dialog would take the next key
            // press meant for the mode box.
            if (auto* dialog = dynamic_cast<FormYesNo*>(harness.manager()->getActiveForm())) {
                explained = true;
                EXPECT_STREQ(dialog->question->c_str(), "Voice Commands");
                EXPECT_STREQ(dialog->upperLine->c_str(), "Commands are global among all models.");
                EXPECT_STREQ(dialog->secondLine->c_str(), "Choose which are enabled for this model.");
                EXPECT_TRUE(dialog->okOnly);
                tap(KEY_5);
                EXPECT_EQ(top<FormVoiceCommand>(), form);
            }
        }
        tap(KEY_ENTER);
        return explained;
    }
    bool dialogOpen() { return dynamic_cast<FormYesNo*>(harness.manager()->getActiveForm()) != nullptr; }
    bool visible(FormVoiceCommand* form, int row) { return form->rootFrame->getComponent(row)->isVisible(); }
    int mode()
    {
        // The settings are copied out between the two calls and the edit is finished before
        // returning, so a caller can use mode() inside an expectation.
        Model::startEditing();
        const int m = model().voiceRecSettings.mode;
        model().finishEditing(false);
        return m;
    }
    std::string sampleFile(int entry, int k)
    {
        // File numbers start at 1 and have two digits: entry 2, sample 1 gives "VC03-1.bin", and
        // entry 9 gives "VC10" without the added zero.
        return "Voice/Samples/VC" + std::string(entry + 1 < 10 ? "0" : "") + std::to_string(entry + 1) + "-" +
               std::to_string(k) + ".bin";
    }
};

TEST_F(VoiceCommandScreens, RowsFollowTheModeAndOnlyLeavingOffExplains)
{
    FormVoiceCommand* form = openScreen();
    ASSERT_NE(form, nullptr);
    EXPECT_STREQ(form->getTitle()->c_str(), "Voice Commands");
    EXPECT_EQ(form->getHelp(), 89);
    EXPECT_EQ(form->firstCommandRow, ROW_FIRST_COMMAND);
    // Four fixed rows and fifteen commands make 19 children. They exist in mode 0 too and are
    // merely hidden, so row indices stay the same in every mode.
    EXPECT_EQ(form->rootFrame->getComponentsCount(), ROW_FIRST_COMMAND + 15);
    for (int row = ROW_PTT; row < form->rootFrame->getComponentsCount(); ++row)
        EXPECT_FALSE(visible(form, row)) << row;

    struct Case
    {
        int from, to;
        bool dialog;
    };
    // The cases form a chain: each starts in the mode where the one before ended, so they can't be
    // reordered or removed singly. The explanation is expected exactly where `from` is 0,
    // including the jump from 0 to 2 and the second time mode 0 is left.
    for (const Case& c : {Case{0, 1, true}, Case{1, 2, false}, Case{2, 1, false}, Case{1, 0, false}, Case{0, 1, true},
                          Case{1, 2, false}, Case{2, 0, false}, Case{0, 2, true}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        EXPECT_EQ(stepMode(form, c.from, c.to), c.dialog);
        EXPECT_EQ(mode(), c.to);
        EXPECT_EQ(visible(form, ROW_PTT), c.to == 1);
        EXPECT_EQ(visible(form, ROW_KEYWORD), c.to == 2);
        for (int row = ROW_HEADER; row < form->rootFrame->getComponentsCount(); ++row)
            ASSERT_EQ(visible(form, row), c.to != 0) << row;
    }
    EXPECT_NE(model().modified, 0);
}

TEST_F(VoiceCommandScreens, SoftKeysFollowTheFocus)
{
    FormVoiceCommand* form = openScreen();
    EXPECT_TRUE(stepMode(form, 0, 2));
    // The mode row stands for no command, so both command keys are shown in their alternative
    // style and pressing them must open nothing.
    focusRow(form->rootFrame, ROW_MODE);
    harness.step(2);
    EXPECT_EQ(form->buttons[2].type, BUTTON_ICON_ALT);
    EXPECT_EQ(form->buttons[3].type, BUTTON_TEXT_ALT);
    const int open = formsOpen();
    tap(KEY_3);
    tap(KEY_4);
    EXPECT_EQ(formsOpen(), open);

    // The cast gives both list elements the type int; an enumerator beside an int would leave the
    // list's type undeducible. The order matters as well, since the focus left on the last row
    // decides which entry the edit key opens below.
    for (int row : {int(ROW_KEYWORD), ROW_FIRST_COMMAND + 3}) {
        focusRow(form->rootFrame, row);
        harness.step(2);
        EXPECT_EQ(form->buttons[2].type, BUTTON_ICON);
        EXPECT_EQ(form->buttons[3].type, BUTTON_TEXT);
    }
    // Edit opens the entry's settings.
    tap(KEY_4);
    auto* settings = dynamic_cast<FormVoiceCommandSettings*>(harness.manager()->getActiveForm());
    ASSERT_NE(settings, nullptr);
    // Row ROW_FIRST_COMMAND + 3 is the fourth command, hence index 4.
    EXPECT_EQ(settings->commandIndex, 4);
    tap(KEY_5);
    EXPECT_EQ(top<FormVoiceCommand>(), form);

    // Soft key 1 shows the recognised command.
    EXPECT_STREQ(form->recognisedText.c_str(), "...");
    data().recognised = 3;
    harness.step(2);
    // SetUp cleared the names, so only the entry's number and the bracket appear.
    EXPECT_STREQ(form->recognisedText.c_str(), "3)");
}

TEST_F(VoiceCommandScreens, ResettingACommandDeletesItsSamplesOnlyOnYes)
{
    for (int k = 1; k <= 3; ++k) {
        // Entry 2 is the one to be reset; entry 1 gets the same files so that deleting a
        // neighbour's samples would be noticed.
        harness.dataDir().write(sampleFile(2, k), "x");
        harness.dataDir().write(sampleFile(1, k), "x");
    }
    // Taken from the pool because the reset, or TearDown if the test stops early, gives the block
    // back through TimeSeries::destroy. A vector's memory could not be used here.
    auto* pooled = static_cast<float*>(tlsf_malloc(cVOICE_WORD_VALUES * sizeof(float) * 20));
    ASSERT_NE(pooled, nullptr);
    data().samples[2][1] = TimeSeries(pooled, 20, 0, cVOICE_WORD_VALUES);

    FormVoiceCommand* form = openScreen();
    EXPECT_TRUE(stepMode(form, 0, 2));
    focusRow(form->rootFrame, ROW_FIRST_COMMAND + 1); // command 2
    tap(KEY_3);
    ASSERT_TRUE(dialogOpen());
    EXPECT_STREQ(top<FormYesNo>()->question->c_str(), "Reset the voice command?");
    // The command has no name, so the question comes without a line naming it.
    EXPECT_EQ(top<FormYesNo>()->upperLine, nullptr);
    tap(KEY_1); // No
    for (int k = 1; k <= 3; ++k)
        EXPECT_TRUE(harness.dataDir().exists(sampleFile(2, k))) << k;
    // Answering No has to keep the samples in memory as well as the files; the pointer must still
    // be the very block placed above.
    EXPECT_EQ(data().samples[2][1].data, pooled);

    tap(KEY_3);
    ASSERT_TRUE(dialogOpen());
    tap(KEY_5); // Yes
    for (int k = 1; k <= 3; ++k) {
        EXPECT_FALSE(harness.dataDir().exists(sampleFile(2, k))) << k;
        EXPECT_TRUE(harness.dataDir().exists(sampleFile(1, k))) << k;
    }
    EXPECT_EQ(data().samples[2][1].data, nullptr);
    EXPECT_EQ(data().samples[2][1].count, 0);

    // The keyword's question names it; a reset without files is quiet.
    focusRow(form->rootFrame, ROW_KEYWORD);
    tap(KEY_3);
    ASSERT_TRUE(dialogOpen());
    EXPECT_STREQ(top<FormYesNo>()->upperLine->c_str(), "Keyword");
    tap(KEY_5);
    EXPECT_EQ(top<FormVoiceCommand>(), form);
}

TEST_F(VoiceCommandScreens, ANameTypedInRowSevenIsSavedWithTheSettings)
{
    FormVoiceCommand* form = openScreen();
    EXPECT_TRUE(stepMode(form, 0, 1));
    // The seventh command row, which belongs to names[7].
    focusRow(form->rootFrame, ROW_FIRST_COMMAND + 6);
    enterRow(0);
    tap(KEY_ENTER);
    auto* keyboard = dynamic_cast<FormTextbox*>(harness.manager()->getActiveForm());
    ASSERT_NE(keyboard, nullptr);
    // Sets the text directly instead of typing it key by key; the tap after it accepts the
    // keyboard form and Escape then leaves the row.
    keyboard->text.assign("Landing lights!");
    tap(KEY_5);
    tap(KEY_ESC);
    EXPECT_STREQ(data().names[7].c_str(), "Landing lights!");
    EXPECT_TRUE(config.isModified());

    int result = -1;
    // Saving runs on the firmware side like the other configuration work here, and the result is
    // carried out by reference so that the check stays in the test body.
    onFirmware([&] { result = config.save(); });
    ASSERT_EQ(result, 0);
    const std::string saved = harness.dataDir().read("Config.jsn");
    EXPECT_NE(saved.find("\"VoiceRec\""), std::string::npos);
    EXPECT_NE(saved.find("\"Landing lights!\""), std::string::npos);

    // Read back as at the next start.
    Json json;
    ASSERT_EQ(json.Parse(ReadChunk, nullptr, "Config.jsn", nullptr), 0);
    VoiceRecognitionData reloaded;
    ASSERT_EQ(reloaded.load(json.root.getObject()), 0);
    EXPECT_STREQ(reloaded.names[7].c_str(), "Landing lights!");
    // The neighbour must stay empty, which shows that the empty names before the seventh command
    // were kept as places in the saved list.
    EXPECT_STREQ(reloaded.names[6].c_str(), "");
}

TEST_F(VoiceCommandScreens, AnEnabledMarkIsKeptInTheModelFile)
{
    FormVoiceCommand* form = openScreen();
    EXPECT_TRUE(stepMode(form, 0, 2));
    focusRow(form->rootFrame, ROW_FIRST_COMMAND + 3); // command 4
    // Box 0 of a command row is the name, box 1 the enable mark.
    enterRow(1);
    tap(KEY_ENTER);
    tap(KEY_ESC);
    Model::startEditing();
    const uint32_t bits = model().voiceRecSettings.active;
    model().finishEditing(false);
    // Bit n belongs to command n, so command 4 gives 16, and equality also rules out further bits.
    EXPECT_EQ(bits, 1u << 4);
    // The button array has no place for the keyword, so command 4 is element 3 here although its
    // bit is 4.
    EXPECT_EQ(form->enableButtons[3]->image, &Images::ConfirmSmall);
    EXPECT_EQ(form->enableButtons[2]->image, &Images::RejectSmall);
    EXPECT_NE(model().modified, 0);

    onFirmware([] {
        model().name.assign("Voice");
        model().state = 1;
        ASSERT_EQ(model().save(false), 0);
        model().state = 0;
    });
    // A separate object makes sure that the values compared come from the file and not from the
    // model still in memory.
    Model loaded(config.getChannels());
    ASSERT_EQ(loaded.load(model().fileName, false), 0);
    EXPECT_EQ(loaded.voiceRecSettings.active, 1u << 4);
    EXPECT_EQ(loaded.voiceRecSettings.mode, 2);
}

TEST_F(VoiceCommandScreens, SettingsClampAndMarkSensitivityAndVolume)
{
    data().names[3].assign("Gear");
    data().sensitivity = 70;
    harness.open(new FormVoiceCommandSettings(&model(), 3));
    auto* settings = top<FormVoiceCommandSettings>();
    auto* heading = static_cast<Label*>(settings->rootFrame->getComponent(0));
    // The heading joins the entry's fixed short name and the user's name. Entry 0 has its own
    // text, checked at the end, and needs no stored name.
    EXPECT_STREQ(heading->text.c_str(), "[V03]  Gear");
    EXPECT_EQ(settings->sensitivityBox->selectedValue(), 70);
    EXPECT_EQ(settings->volumeBox->selectedValue(), 50);
    auto* step = static_cast<Label*>(settings->rootFrame->getComponent(7));
    EXPECT_STREQ(step->text.c_str(), "4) Repeat steps 2-4 for a better recognition rate.");

    focusRow(settings->rootFrame, 2);
    enterRow(1); // the volume box
    tap(KEY_ENTER);
    // Each tap adds one, so 50 becomes 55. The sensitivity, set to 70 beforehand, sits in the same
    // row and must not move with it.
    taps(KEY_UP, 5);
    tap(KEY_ENTER);
    tap(KEY_ESC);
    EXPECT_EQ(data().volume, 55);
    EXPECT_EQ(data().sensitivity, 70);
    EXPECT_TRUE(config.isModified());
    tap(KEY_5);

    harness.open(new FormVoiceCommandSettings(&model(), 0));
    heading = static_cast<Label*>(top<FormVoiceCommandSettings>()->rootFrame->getComponent(0));
    EXPECT_STREQ(heading->text.c_str(), "[KEY]  Keyword");
}

TEST_F(VoiceCommandScreens, TheDistanceTableShowsEmptySlots)
{
    harness.open(new FormVoiceRecognitionTest(false));
    auto* table = top<FormVoiceRecognitionTest>();
    String text;
    for (int e = 0; e < cMAX_VOICE_COMMANDS; ++e) {
        for (int k = 0; k < cVOICE_SAMPLES; ++k) {
            table->distanceText(e, k, text);
            ASSERT_STREQ(text.c_str(), "...") << e << "/" << k;
        }
    }
    // On the first page the key back is shown as unavailable and the key forward as usable; after
    // paging forward the two styles swap.
    EXPECT_EQ(table->buttons[1].type, BUTTON_ICON_ALT);
    EXPECT_EQ(table->buttons[2].type, BUTTON_ICON);
    tap(KEY_3);
    EXPECT_EQ(table->page, 1);
    EXPECT_EQ(table->buttons[1].type, BUTTON_ICON);
    EXPECT_EQ(table->buttons[2].type, BUTTON_ICON_ALT);
    tap(KEY_4);
    EXPECT_TRUE(table->graphMode);
    EXPECT_EQ(table->buttons[3].type, BUTTON_ICON_ACTIVE);
    // Paging back also leaves the graph, so this one key changes both states.
    tap(KEY_2);
    EXPECT_EQ(table->page, 0);
    EXPECT_FALSE(table->graphMode);
    harness.step(3); // repaints the table

    // A learnt slot shows its distance, truncated.
    auto* pooled = static_cast<float*>(tlsf_malloc(cVOICE_WORD_VALUES * sizeof(float)));
    // The block's content is left unset, as the text takes its number from the distances array;
    // the slot only has to count as learnt.
    data().samples[5][2] = TimeSeries(pooled, 1, 0, cVOICE_WORD_VALUES);
    // Distances lie in one flat array, three per entry, so entry 5, sample 2 is element 17. 87.9
    // tells cutting off from rounding, which would show 88.
    data().distances[5 * 3 + 2] = 87.9f;
    table->distanceText(5, 2, text);
    EXPECT_STREQ(text.c_str(), "87");
    // SetUp does not clear the distances, so the test puts this one back itself.
    data().distances[5 * 3 + 2] = 0;
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
}

} // namespace
