/*
 * Drives the trainer form with key taps and checks its rows, pictures and bars together with the
 * model, the link state and the model file. A test first builds a model, then opens the form,
 * since the form takes its starting state from the model and the trainer mode. Changes go to the
 * live config.model, and saveAndLoad() gives a second copy to show that they also reach the file.
 * Receiver ids, packet timeouts, student inputs and module blocking are globals shared with the
 * firmware, so the fixture resets them around each test and the tests touch them on the firmware
 * thread.
 */
#include "devices/DeviceStruct.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "screens/system/FormTrainer.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "tests/support/HeapPeak.h"
#include "tests/screens/support/ScreenKeys.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormSelectbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// The mode list's entries, in list order.
enum ModeEntry : int {
    // chooseMode() uses these as row numbers in the pop-up list. They are not TrainerMode values,
    // which the tests compare separately.
    ENTRY_DEFAULT = 0,
    ENTRY_STUDENT = 1,
    ENTRY_TEACHER = 2,
    ENTRY_TEACHER_PPM = 3,
    ENTRY_DOUBLE = 4,
};

// Both bits together mean "replace", the first alone means "mix" and neither means off. Masking
// with the pair tells the three apart.
constexpr uint8_t cTRAINER_BITS = ModelFunction::FLAG_TRAINER | ModelFunction::FLAG_TRAINER_REPLACES;
// The bit in ConfigFlags2 that must follow the model's 24-channel flag.
constexpr uint8_t cSETTINGS_24_CHANNELS = 0x20;

// Fixture for the trainer form. Its helpers all work on the member form, so openTrainer() has to
// run before frame(), rowShown(), chooseMode() or the press helpers are used.
class Trainer : public ScreenKeys
{
protected:
    void SetUp() override
    {
        // The base class goes first, because resetLink() already needs a running harness.
        ScreenKeys::SetUp();
        resetLink();
    }
    // The link state is global and outlives the fixture, so it is put back afterwards too and the
    // next test, of whatever fixture, does not inherit it.
    void TearDown() override { resetLink(); }

    void resetLink()
    {
        // Puts the link into the state "online, nothing blocked, no receiver". Timeouts of 2000
        // mean that no packets arrive; tests that need a signal set the timeout to 0.
        harness.runOnFirmware([] {
            config.setTrainerMode(TRAINER_OFF);
            Config::setModuleBlocked(0);
            Config::setOnline(true);
            Config::set24ChanDisabled();
            rxIdentifier1 = rxIdentifier2 = 0;
            packetTimeout1 = packetTimeout2 = 2000;
            std::memset(studentInputs, 0, sizeof studentInputs);
        });
    }
    // A fresh model with two functions on host slots 0 and 1; shape adjusts it.
    void buildModel(const std::function<void(Model&)>& shape = nullptr)
    {
        harness.runOnFirmware([&] {
            Model fresh(24);
            // The model is replaced and filled between startEditing() and finishEditing(), so the
            // firmware meets the finished model and not a half-built one.
            Model::startEditing();
            config.model = fresh;
            config.model.name.assign("Trainer");
            config.model.state = 1;
            const short codes[2] = {FUNC_AILERON, FUNC_ELEVATOR};
            const char* labels[2] = {"Aileron", "Elevator"};
            for (int k = 0; k < 2; ++k) {
                ModelFunction function(codes[k]);
                function.label.assign(labels[k]);
                // Switch ids count from 1 while host slots count from 0, so function k gets id k +
                // 1 and reads slot k.
                function.input.loadSwitch(static_cast<short>(k + 1), -1, false, true, true, false, 0, false);
                config.model.addFunction(function);
            }
            // Runs inside the edit that is already open, so shape changes the model directly and
            // must not start or finish an edit itself.
            if (shape)
                shape(config.model);
            config.model.finishEditing(false);
        });
        harness.step();
    }
    FormTrainer* openTrainer(TrainerMode mode = TRAINER_OFF)
    {
        // The mode is set before the form is constructed, because the form picks its initial
        // selection from it.
        harness.runOnFirmware([mode] { config.setTrainerMode(mode); });
        form = new FormTrainer();
        harness.open(form);
        return form;
    }
    Frame* frame() { return form->getComponent(); }
    bool rowShown(int row) { return frame()->getComponent(row)->isVisible(); }
    // Picks a mode from the pop-up list of the first row.
    void chooseMode(int entry)
    {
        // Goes the whole way a user takes: ENTER on the mode row opens the list, the entry gets
        // the focus and KEY_5 accepts it.
        focusRow(frame(), FormTrainer::ROW_MODE);
        tap(KEY_ENTER);
        auto* list = top<FormSelectbox>();
        // Makes sure that a new form is on top before more keys are sent, or they would act on the
        // trainer form itself. A failing ASSERT leaves only this helper, not the calling test.
        ASSERT_NE(static_cast<Form*>(list), static_cast<Form*>(form));
        focusRow(list->getComponent(), entry);
        tap(KEY_5);
        ASSERT_EQ(top<FormTrainer>(), form);
    }
    // A picture button alone in its row: focus the row and press ENTER.
    void pressOption(int row)
    {
        focusRow(frame(), row);
        tap(KEY_ENTER);
    }
    // A button inside a table row: enter the row, move to the button, press it, leave the row.
    void pressInRow(int row, Buttonbox* button)
    {
        focusRow(frame(), row);
        auto* big = static_cast<Row*>(frame()->getComponent(row));
        tap(KEY_ENTER);
        // Moves through the row until the wanted button has the focus. The limit of 8 taps ends
        // the search if the button is not in this row, and the ASSERT below then reports it.
        for (int i = 0; i < 8 && big->getComponent(big->getFocusIndex()) != button; ++i)
            tap(KEY_UP);
        ASSERT_EQ(big->getComponent(big->getFocusIndex()), button);
        tap(KEY_ENTER);
        // ESC is sent only while the row is still entered. Otherwise the key would reach the form
        // and close it.
        if (big->isEntered())
            tap(KEY_ESC);
    }
    // The screen's content area (between title and soft keys) as drawn now.
    QImage content()
    {
        // Lets pending changes be drawn first; the frame would otherwise still show the state
        // before the last action.
        harness.step(3);
        Form* header = harness.manager()->getHeader();
        // The header may be absent, in which case the content starts right below the title.
        const int top = (header ? header->y + header->height : 0) + Form::TITLE_HEIGHT;
        // Title and soft keys are cut off, so two pictures differ only if the area between them
        // differs and not because a key's icon changed.
        return harness.frame().copy(0, top, 320, 240 - top - Form::BUTTONS_HEIGHT);
    }
    // The address of the picture on the first soft key, to be compared with the address of an
    // Images member.
    const void* softKey1() { return form->buttons[0].content; }

    // The form under test, set by openTrainer(). A test that opens another one by hand has to
    // store it here, since the helpers read this pointer.
    FormTrainer* form = nullptr;
};

// --- Modes -----------------------------------------------------------------------------------

TEST_F(Trainer, DoublePathShowsAlarmAndSecondaryPairingAndHidesTheTable)
{
    // Starts from a model without double path, so the alarm and secondary rows are first seen
    // hidden and their appearance is due to the chosen mode.
    buildModel();
    openTrainer();
    EXPECT_FALSE(rowShown(FormTrainer::ROW_ALARM));
    EXPECT_FALSE(rowShown(FormTrainer::ROW_PAIR_SECONDARY));
    chooseMode(ENTRY_DOUBLE);
    EXPECT_EQ(form->getSelectedTrainerMode(), TRAINER_DOUBLE_PATH);
    EXPECT_TRUE(rowShown(FormTrainer::ROW_ALARM));
    EXPECT_TRUE(rowShown(FormTrainer::ROW_PAIR_SECONDARY));
    EXPECT_FALSE(rowShown(FormTrainer::ROW_TRAINER_SWITCH));
    // Runs to the last component, so it covers the header, both functions and the emulated
    // controls without fixed row numbers.
    for (int i = FormTrainer::ROW_TABLE_HEADER; i < frame()->getComponentsCount(); ++i)
        EXPECT_FALSE(rowShown(i)) << i;
    EXPECT_EQ(config.getTrainerMode(), TRAINER_DOUBLE_PATH);
    auto loaded = saveAndLoad();
    EXPECT_TRUE(loaded->statusFlags & Model::STATUS_DOUBLE_PATH);

    // The alarm list reaches "Dbl-Mode"; reopening selects double path from the model.
    harness.runOnFirmware([this] { form->alarmList->setIndex(2), form->alarmList->callback(form, form->alarmList); });
    EXPECT_EQ(saveAndLoad()->outputFlags & Model::OUTPUT_DOUBLE_MODE_MASK, 2);
    tap(KEY_ESC);
    // With the mode switched off, double path can only be recognised from the flag in the model
    // when the next form opens.
    harness.runOnFirmware([] { config.setTrainerMode(TRAINER_OFF); });
    form = new FormTrainer();
    harness.open(form);
    EXPECT_EQ(form->getSelectedTrainerMode(), TRAINER_DOUBLE_PATH);
    EXPECT_EQ(form->alarmList->selectedIndex(), 2);
}

TEST_F(Trainer, StudentWithoutSignalGivesUpTheBackup)
{
    // Both 900 flags are set beforehand, so that their rows are visible at first and there is
    // something for the student mode to give up.
    buildModel([](Model& m) { m.receiverFlags |= Model::RECEIVER_900 | Model::RECEIVER_PAIRING_900; });
    openTrainer();
    EXPECT_TRUE(rowShown(FormTrainer::ROW_BACKUP_900));
    EXPECT_TRUE(rowShown(FormTrainer::ROW_PAIR_900));
    chooseMode(ENTRY_STUDENT);
    EXPECT_EQ(form->getSelectedTrainerMode(), TRAINER_PUPIL);
    EXPECT_EQ(config.getTrainerMode(), TRAINER_PUPIL);
    EXPECT_FALSE(rowShown(FormTrainer::ROW_BACKUP_900));
    EXPECT_FALSE(rowShown(FormTrainer::ROW_PAIR_900));
    // Backup and a running 900 pairing must go together; leaving the pairing flag would keep
    // pairing a receiver that the model no longer uses.
    EXPECT_EQ(config.model.receiverFlags & (Model::RECEIVER_900 | Model::RECEIVER_PAIRING_900), 0);
    EXPECT_FALSE(saveAndLoad()->receiverFlags & Model::RECEIVER_900);

    // Student rows: the channel and the bar of a function, not its state or value.
    Row* row = static_cast<Row*>(frame()->getComponent(FormTrainer::ROW_FIRST_FUNCTION));
    EXPECT_TRUE(row->isVisible());
    // Indexed by the component's place in the row: 0, 3 and 5 stay visible, while 1, 2 and 4 are
    // hidden for a student.
    const bool expected[6] = {true, false, false, true, false, true};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(row->getComponent(c)->isVisible(), expected[c]) << c;
}

// A receiver id and whether student mode may be entered while that receiver delivers a signal.
struct RegistrationCase {
    uint32_t rxId;
    bool accepted;
};

TEST_F(Trainer, StudentWithSignalNeedsARegisteredReceiver)
{
    // The accepted ids carry A7 or AF in their upper byte. 0x12A7 has A7 only in the lower byte
    // and must be refused, which shows that the position counts.
    const RegistrationCase cases[] = {{0x1200, false}, {0xA700, true}, {0xAF00, true}, {0x12A7, false}};
    buildModel([](Model& m) { m.state = 4; });
    for (const RegistrationCase& c : cases) {
        // Each round starts from mode off and an empty message, so neither an accepted mode nor a
        // message from the round before can satisfy the checks. A timeout of 0 makes the signal
        // present.
        harness.runOnFirmware([&c] {
            config.setTrainerMode(TRAINER_OFF);
            rxIdentifier1 = c.rxId;
            packetTimeout1 = 0;
            statusMessage.clear();
        });
        ASSERT_TRUE(Config::hasSignal());
        openTrainer();
        chooseMode(ENTRY_STUDENT);
        if (c.accepted) {
            EXPECT_EQ(form->getSelectedTrainerMode(), TRAINER_PUPIL) << std::hex << c.rxId;
            EXPECT_EQ(config.getTrainerMode(), TRAINER_PUPIL);
        } else {
            // A refusal has to undo the choice everywhere: in the form's mode, in the list's
            // selection and in the settings.
            EXPECT_EQ(form->getSelectedTrainerMode(), TRAINER_OFF) << std::hex << c.rxId;
            EXPECT_EQ(form->modeList->selectedIndex(), ENTRY_DEFAULT);
            EXPECT_EQ(config.getTrainerMode(), TRAINER_OFF);
            EXPECT_STREQ(Form::getStatusMessage(), locale.get(439)->c_str());
            // The message expires three seconds after the current timestamp. The difference is
            // exact because no clock step lies between the choice and this line.
            EXPECT_EQ(messageTimeout - Config::getTimestamp(), 3u);
        }
        tap(KEY_ESC);
    }
}

TEST_F(Trainer, TeacherClearsStudentInputsAndResetsDevices)
{
    buildModel();
    openTrainer();
    harness.runOnFirmware([] {
        // Leaves traces of an earlier student and device, so that the empty values after the mode
        // change prove a reset and not just a fresh start.
        studentInputs[4] = 1234;
        deviceSettings.addDevice(0x4242, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    });
    // Without this check the later nullptr could also mean that the device had never been added.
    ASSERT_NE(deviceSettings.getDeviceById(0x4242), nullptr);
    chooseMode(ENTRY_TEACHER);
    EXPECT_EQ(config.getTrainerMode(), TRAINER_TEACHER);
    EXPECT_EQ(studentInputs[4], 0);
    EXPECT_EQ(deviceSettings.getDeviceById(0x4242), nullptr);
    EXPECT_TRUE(rowShown(FormTrainer::ROW_TRAINER_SWITCH));
    EXPECT_TRUE(rowShown(FormTrainer::ROW_PAIR_SECONDARY));
    EXPECT_FALSE(rowShown(FormTrainer::ROW_ALARM));

    // Changes over directly from the other teacher mode. The student now comes in through the
    // jack, so it becomes an input and the secondary pairing row goes away.
    chooseMode(ENTRY_TEACHER_PPM);
    EXPECT_EQ(config.getTrainerMode(), TRAINER_TEACHER_PPM);
    EXPECT_EQ(config.getPPMJackType(), PPM_JACK_INPUT);
    EXPECT_FALSE(rowShown(FormTrainer::ROW_PAIR_SECONDARY));
}

// --- Write-back ------------------------------------------------------------------------------

TEST_F(Trainer, FunctionButtonCyclesMixReplaceOff)
{
    buildModel();
    openTrainer(TRAINER_TEACHER);
    Buttonbox* button = form->enableButtons[0];
    Label* state = form->stateLabels[0];
    struct Step {
        uint8_t bits;
        const Image* image;
        const char* text;
    };
    // The states in the order of the presses, starting from a function with neither bit: mix, then
    // replace, then off again. Mix and replace share the same picture and differ in the text
    // alone.
    const Step steps[] = {
        {ModelFunction::FLAG_TRAINER, &Images::ConfirmSmall, locale.get(701)->c_str()},
        {cTRAINER_BITS, &Images::ConfirmSmall, locale.get(702)->c_str()},
        {0, &Images::RejectSmall, ""},
    };
    for (const Step& s : steps) {
        pressInRow(FormTrainer::ROW_FIRST_FUNCTION, button);
        EXPECT_EQ(button->image, s.image);
        EXPECT_STREQ(state->text.c_str(), s.text);
        EXPECT_FALSE(button->selected);
        auto loaded = saveAndLoad();
        EXPECT_EQ(loaded->getFunction(0)->flags & cTRAINER_BITS, s.bits);
        // The second function was never touched, so a set bit here would mean that the button
        // wrote to the wrong row's function.
        EXPECT_EQ(loaded->getFunction(1)->flags & cTRAINER_BITS, 0);
    }
}

TEST_F(Trainer, BoxesAndEmulatedControlsReachTheModelFile)
{
    buildModel();
    openTrainer(TRAINER_TEACHER);
    const unsigned functions = static_cast<unsigned>(form->functionCount);
    ASSERT_EQ(functions, 2u);
    // The array holds the functions' boxes first and the four emulated controls after them. With
    // two functions there are six boxes, and index 2 + 0 is the first control's.
    ASSERT_EQ(form->channelBoxes.count(), functions + 4);
    harness.runOnFirmware([this] {
        // The switch is put into the widget directly, without the selection dialog, so its
        // callback has to be called by hand to carry it into the model.
        form->trainerSwitch->item = controlSwitch(5);
        form->trainerSwitch->callback(form, form->trainerSwitch);
        form->valueBoxes[1]->setValue(-40, true);
        form->channelBoxes[1]->setValue(7, true);
        form->channelBoxes[2 + 0]->setValue(5, true);
    });
    // The first emulated control starts enabled: off, then on again.
    const int controlRow = form->controlsHeaderRow + 1;
    // The enable buttons follow the same order as the channel boxes, so the index after the last
    // function belongs to the first emulated control.
    Buttonbox* control = form->enableButtons[functions];
    pressInRow(controlRow, control);
    EXPECT_EQ(control->image, &Images::RejectSmall);
    // Saved between the two presses, because the second one restores the starting value and the
    // file would not show whether "off" had ever been written.
    EXPECT_EQ(saveAndLoad()->trainerChannels[0].flag, 0);
    pressInRow(controlRow, control);
    EXPECT_EQ(control->image, &Images::ConfirmSmall);

    auto loaded = saveAndLoad();
    EXPECT_EQ(loaded->getFunction(1)->trainerValue, -40);
    EXPECT_EQ(loaded->getFunction(1)->trainerChannel, 7);
    EXPECT_EQ(loaded->trainerChannels[0].channel, 5);
    EXPECT_EQ(loaded->trainerChannels[0].flag, 1);
    EXPECT_EQ(loaded->trainerSwitch.id, controlSwitch(5).id);
    EXPECT_TRUE(loaded->trainerSwitch.isAssigned());
}

// --- Soft key 1 ------------------------------------------------------------------------------

TEST_F(Trainer, OfflineKeyOneGoesBackOnline)
{
    buildModel();
    // Offline is set before the form opens, so its first drawing already has to hide the frame and
    // show the offline picture.
    harness.runOnFirmware([] { Config::setOnline(false); });
    openTrainer();
    EXPECT_FALSE(frame()->isVisible());
    EXPECT_EQ(softKey1(), &Images::Offline);
    tap(KEY_1);
    EXPECT_TRUE(Config::isOnline());
    EXPECT_EQ(Config::getModuleBlocked(), 0);
    EXPECT_TRUE(frame()->isVisible());
    EXPECT_EQ(softKey1(), &Images::Online);
}

TEST_F(Trainer, SinglePathAsksAndGoesOffline)
{
    buildModel();
    openTrainer();
    // Taken while online, as the picture to compare the offline content with.
    const QImage online = content();
    // The first attempt is cancelled with ESC and must change nothing; the second one below is
    // confirmed with KEY_5.
    tap(KEY_1);
    ASSERT_NE(top<Form>(), static_cast<Form*>(form));
    tap(KEY_ESC);
    EXPECT_TRUE(Config::isOnline());
    EXPECT_TRUE(frame()->isVisible());

    tap(KEY_1);
    ASSERT_NE(top<Form>(), static_cast<Form*>(form));
    tap(KEY_5);
    EXPECT_FALSE(Config::isOnline());
    EXPECT_FALSE(frame()->isVisible());
    EXPECT_EQ(softKey1(), &Images::Offline);
    EXPECT_NE(content(), online);
}

TEST_F(Trainer, DoublePathDisablesTheChosenModule)
{
    // Double path is given by the model's flag alone, as openTrainer() sets the mode to off. With
    // two modules to choose from, soft key 1 opens a list.
    buildModel([](Model& m) { m.statusFlags |= Model::STATUS_DOUBLE_PATH; });
    openTrainer();
    tap(KEY_1);
    auto* list = top<FormSelectbox>();
    ASSERT_NE(static_cast<Form*>(list), static_cast<Form*>(form));
    focusRow(list->getComponent(), 1);
    tap(KEY_5);
    // Choosing a module is not enough: a further form has to be confirmed before the module is
    // blocked.
    ASSERT_NE(top<Form>(), static_cast<Form*>(form));
    tap(KEY_5);
    EXPECT_EQ(Config::getModuleBlocked(), 1);
    // Blocking one module hides the frame and shows the offline picture, yet the transmitter
    // itself stays online. Online state and blocked module are separate values.
    EXPECT_TRUE(Config::isOnline());
    EXPECT_FALSE(frame()->isVisible());
    EXPECT_EQ(softKey1(), &Images::Offline);
    // The list is back on entry 0, so the next use does not start on the module chosen last.
    EXPECT_EQ(form->moduleList->selectedIndex(), 0);
    const QImage tx1 = content();

    harness.runOnFirmware([] { Config::setModuleBlocked(2); });
    EXPECT_NE(content(), tx1);
    // "[ Tx 1 & 2 ]" and "[ Tx 900 ]" only while online.
    harness.runOnFirmware([] { Config::setModuleBlocked(3); });
    const QImage both = content();
    harness.runOnFirmware([] { Config::setOnline(false); });
    const QImage bothOffline = content();
    // Another module number, but offline again: the picture must equal the one for 3 offline, so
    // the number has no effect on the content while offline.
    harness.runOnFirmware([] { Config::setModuleBlocked(4), Config::setOnline(false); });
    EXPECT_NE(both, bothOffline);
    EXPECT_EQ(content(), bothOffline);

    // Back on line with soft key 1.
    tap(KEY_1);
    EXPECT_EQ(Config::getModuleBlocked(), 0);
    EXPECT_TRUE(Config::isOnline());
    EXPECT_TRUE(frame()->isVisible());
}

TEST_F(Trainer, CancelledModuleListChangesNothing)
{
    // The 900 receiver gives the module choice its list although the model has no double path.
    buildModel([](Model& m) { m.receiverFlags |= Model::RECEIVER_900; });
    openTrainer();
    // The number of open forms before the key press. Comparing with it later shows that neither
    // the list nor a question stayed open.
    const int forms = formsOpen();
    tap(KEY_1);
    auto* list = top<FormSelectbox>();
    ASSERT_NE(static_cast<Form*>(list), static_cast<Form*>(form));
    // Moves the focus to another entry before leaving, so that ESC is shown to discard a focus
    // that has already moved.
    focusRow(list->getComponent(), 3);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), forms);
    EXPECT_TRUE(Config::isOnline());
    EXPECT_EQ(Config::getModuleBlocked(), 0);
    EXPECT_TRUE(frame()->isVisible());
    EXPECT_EQ(form->moduleList->selectedIndex(), 0);

    // "Back" asks nothing either.
    tap(KEY_1);
    // Entry 0 has the focus after opening, and accepting it closes the list without the question
    // that follows a module.
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), forms);
    EXPECT_TRUE(Config::isOnline());
}

// --- Pairing ---------------------------------------------------------------------------------

TEST_F(Trainer, SecondaryPairingInTeacherModeStopsAfterTenSeconds)
{
    buildModel();
    openTrainer(TRAINER_TEACHER);
    Buttonbox* button = form->pairSecondary;
    pressOption(FormTrainer::ROW_PAIR_SECONDARY);
    EXPECT_EQ(button->image, &Images::WaitSmall);
    EXPECT_TRUE(config.model.optionFlags & Model::OPTION_PAIRING_TX2);

    harness.step(60);
    bool sawOdd = false;
    bool sawEven = false;
    // Samples the button over 150 steps. It blinks with the clock: in odd seconds the waiting
    // picture is shown, in even seconds none.
    for (int i = 0; i < 30; ++i) {
        harness.step(5);
        // Away from a second's start the last tick saw the same second.
        if (harness.clock().milliseconds() % 1000 < 200)
            continue;
        const bool odd = (Config::getTimestamp() & 1u) != 0;
        EXPECT_EQ(button->image, odd ? &Images::WaitSmall : nullptr);
        (odd ? sawOdd : sawEven) = true;
    }
    // Requires samples from both halves of the blinking, or a button that never changed could
    // pass.
    EXPECT_TRUE(sawOdd && sawEven);
    EXPECT_TRUE(config.model.optionFlags & Model::OPTION_PAIRING_TX2);

    // 60 + 150 + 400 = 610 steps after the start the ten seconds are over, so the flag and the
    // deadline must be cleared and the button shows that nothing is paired.
    harness.step(400);
    EXPECT_FALSE(config.model.optionFlags & Model::OPTION_PAIRING_TX2);
    EXPECT_EQ(form->secondaryLimit, 0);
    EXPECT_EQ(button->image, &Images::RejectSmall);
}

TEST_F(Trainer, PrimaryPairingShowsTheTickOnceTheReceiverIsKnown)
{
    buildModel([](Model& m) { m.receiverId1 = 0x1111; });
    openTrainer();
    EXPECT_EQ(form->pairPrimary->image, &Images::ConfirmSmall);
    pressOption(FormTrainer::ROW_PAIR_PRIMARY);
    EXPECT_EQ(form->pairPrimary->image, &Images::WaitSmall);
    // Starting to pair forgets the known receiver at once, which is why the tick disappears
    // although no new receiver has answered yet.
    EXPECT_EQ(config.model.receiverId1, 0u);
    EXPECT_TRUE(config.model.optionFlags & Model::OPTION_PAIRING_TX1);
    harness.step(60);
    EXPECT_NE(form->pairPrimary->image, &Images::ConfirmSmall);
    // Stands for a receiver that answers: the id becomes non-zero and the form has to notice it by
    // itself in its next updates.
    harness.runOnFirmware([] { config.model.receiverId1 = 0xA712; });
    harness.step(6);
    EXPECT_EQ(form->pairPrimary->image, &Images::ConfirmSmall);
}

TEST_F(Trainer, OptionButtonsToggle24ChannelsAndBackup)
{
    buildModel();
    openTrainer();
    // The first press switches on and the second off, so both directions are checked in the model,
    // the settings bit, the picture and the file.
    for (bool on : {true, false}) {
        pressOption(FormTrainer::ROW_24_CHANNELS);
        EXPECT_EQ((config.model.outputFlags & Model::OUTPUT_24_CHANNELS) != 0, on);
        EXPECT_EQ((ConfigFlags2 & cSETTINGS_24_CHANNELS) != 0, on);
        EXPECT_EQ(form->channels24->image, on ? &Images::ConfirmSmall : &Images::RejectSmall);
        EXPECT_EQ((saveAndLoad()->outputFlags & Model::OUTPUT_24_CHANNELS) != 0, on);
    }

    EXPECT_FALSE(rowShown(FormTrainer::ROW_PAIR_900));
    pressOption(FormTrainer::ROW_BACKUP_900);
    EXPECT_TRUE(config.model.receiverFlags & Model::RECEIVER_900);
    EXPECT_TRUE(rowShown(FormTrainer::ROW_PAIR_900));
    pressOption(FormTrainer::ROW_PAIR_900);
    EXPECT_TRUE(config.model.receiverFlags & Model::RECEIVER_PAIRING_900);
    EXPECT_EQ(form->pair900->image, &Images::WaitSmall);
    // Switches the backup off while its pairing is still running; both flags must be cleared, not
    // just the backup's own.
    pressOption(FormTrainer::ROW_BACKUP_900);
    EXPECT_EQ(config.model.receiverFlags & (Model::RECEIVER_900 | Model::RECEIVER_PAIRING_900), 0);
    EXPECT_FALSE(rowShown(FormTrainer::ROW_PAIR_900));
}

// --- Gauges ----------------------------------------------------------------------------------

TEST_F(Trainer, TeacherBarsShowTheStudentChannel)
{
    buildModel();
    openTrainer(TRAINER_TEACHER);
    harness.runOnFirmware([this] {
        // Channels count from 1, so channel 3 reads studentInputs[2]. Channel 0 means none.
        form->channelBoxes[1]->setValue(3, true);
        studentInputs[2] = 2000;
        // A timeout of 0 makes the student's packets count as current; resetLink() left it at
        // 2000.
        packetTimeout2 = 0;
    });
    harness.step(3);
    EXPECT_EQ(form->bars[1]->value, 2000);
    EXPECT_EQ(form->bars[0]->value, 0);
}

TEST_F(Trainer, StudentBarsShowTheOwnInputs)
{
    buildModel([](Model& m) {
        // The first function and the first control get no channel, so their bars must stay at 0
        // while the others move.
        m.getFunction(0)->trainerChannel = 0;
        m.getFunction(1)->trainerChannel = 2;
        m.trainerChannels[0].channel = 0;
        m.trainerChannels[1].channel = 4;
        // Switch id 3 is host slot 2, the input that is set to -4000 below.
        m.trainerChannels[1].switchItem.loadSwitch(3, -1, false, true, true, false, 0, false);
    });
    openTrainer(TRAINER_PUPIL);
    harness.inputs().set(0, 3000);
    harness.inputs().set(1, 2400);
    harness.inputs().set(2, -4000);
    harness.step(5);
    short own = 0;
    short control = 0;
    // The expected values come from the same model calls the firmware uses, so the test needs no
    // copy of the scaling from raw input to function value.
    harness.runOnFirmware([&] {
        Model::startEditing();
        own = config.model.getFunction(1)->updateInputs();
        control = config.model.trainerChannels[1].switchItem.getValue();
        config.model.finishEditing(false);
    });
    // Both values must be non-zero, or the comparisons below would also hold for bars that never
    // moved.
    ASSERT_NE(own, 0);
    ASSERT_NE(control, 0);
    EXPECT_EQ(form->bars[1]->value, own);
    EXPECT_EQ(form->bars[0]->value, 0); // no channel: stays 0 although its stick moved
    EXPECT_EQ(form->bars[2 + 1]->value, control);
    EXPECT_EQ(form->bars[2 + 0]->value, 0);
}

TEST_F(Trainer, TickAndPaintDoNotAllocate)
{
    for (TrainerMode mode : {TRAINER_TEACHER, TRAINER_PUPIL}) {
        buildModel([](Model& m) {
            m.getFunction(1)->trainerChannel = 2;
            // A pairing in progress makes the form run its blinking and deadline code as well
            // during the measured rounds.
            m.optionFlags |= Model::OPTION_PAIRING_TX1;
        });
        openTrainer(mode);
        // Starts at 1, so the check fails if the job never stored a measurement.
        size_t peak = 1;
        harness.runOnFirmware([this, &peak] {
            // The view is created before the heap measurement begins, so that only the timer
            // callback and the painting are measured.
            DisplayAdapter view(&harness.manager()->adapter);
            HeapPeak heap;
            for (int i = 0; i < 40; ++i) {
                harness.advance(100);
                form->timerCallback();
                form->printForm(&view);
                // From the middle on a module is blocked, so the rounds cover the normal rows as
                // well as the content drawn in place of the hidden frame.
                if (i == 20)
                    Config::setModuleBlocked(1);
            }
            peak = heap.peak();
            Config::setModuleBlocked(0);
        });
        EXPECT_EQ(peak, 0u) << mode;
        tap(KEY_ESC);
    }
}

} // namespace
