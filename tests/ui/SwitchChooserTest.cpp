/*
 * Operates FormInputBox2, the dialog that chooses a switch or control for a SwitchItem, with keys,
 * moved inputs and direct timer calls. The dialog works on its own item, and the target changes
 * only on F5 or on yes to the question that escape may bring up. An empty dialog waits for an
 * input to move; F1 opens the list of kinds instead, and a row there opens a kind list. kindList
 * is 0 in the list of kinds and otherwise the row plus one, and each escape goes back one level.
 */
#include "model/LogicSwitch.h"
#include "model/LuaControl.h"
#include "model/Model.h"
#include "model/SwitchItem.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HeapPeak.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormInputBox2.h"
#include "graphics/Images.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Input slot of the control at index 0.
constexpr int cSTICK = 0;
// Steps that give the dialog time to notice a moved input or to show a list just chosen.
constexpr int cTICK = 3;

class SwitchChooser : public DialogFixture
{
protected:

    // The pointer holds only until the dialog closes. The target may be null; if given, it must
    // outlive the dialog, since confirming writes to it.
    FormInputBox2* open(SwitchItem* target)
    {
        harness.open(new FormInputBox2(target));
        return static_cast<FormInputBox2*>(harness.manager()->getActiveForm());
    }
    // Opens kind list `row` of the list of kinds.
    void openKindList(FormInputBox2* dialog, int row)
    {
        // F1 also closes the list of kinds, so a test that has it open must close it before
        // calling this.
        tap(KEY_1);
        ASSERT_TRUE(dialog->rootFrame->isVisible());
        // KEY_UP moves the focus to the next higher row, so row 9 takes nine taps and opens
        // kindList 10.
        for (int i = 0; i < row; ++i)
            tap(KEY_UP);
        tap(KEY_ENTER);
        harness.step(cTICK);
        ASSERT_NE(dialog->kindList, 0);
    }
    // Reads the first cell of a row. Entries of a kind list start at component 1, so 16 channels
    // make 17 components.
    std::string rowName(FormInputBox2* dialog, int row)
    {
        auto* r = static_cast<Row*>(dialog->rootFrame->getComponent(row));
        return static_cast<Label*>(r->getComponent(0))->text.c_str();
    }
    // Reads the text in a given cell. The casts are unchecked, so the cell must be a Label.
    std::string rowText(FormInputBox2* dialog, int row, int slot)
    {
        auto* r = static_cast<Row*>(dialog->rootFrame->getComponent(row));
        return static_cast<Label*>(r->getComponent(slot))->text.c_str();
    }
    // The live value is the third cell in these lists. Trim rows have a picture in front and keep
    // theirs in the fourth, so this does not fit them.
    Intbox* rowBox(FormInputBox2* dialog, int row)
    {
        auto* r = static_cast<Row*>(dialog->rootFrame->getComponent(row));
        return static_cast<Intbox*>(r->getComponent(2));
    }

};

TEST_F(SwitchChooser, AMovedStickBecomesASwitchAtThatEnd)
{
    ControlItem* stick = config.control.getItem(cSTICK);
    ASSERT_NE(stick, nullptr);
    SwitchItem target;
    FormInputBox2* dialog = open(&target);
    EXPECT_TRUE(dialog->detecting);
    EXPECT_EQ(dialog->buttons[0].type, BUTTON_ICON);
    harness.inputs().set(cSTICK, 1000);
    harness.step(cTICK);
    EXPECT_TRUE(dialog->detecting) << "a move of 2000 or less is not taken";
    harness.inputs().set(cSTICK, -4000);
    harness.step(cTICK);
    ASSERT_FALSE(dialog->detecting);
    // Source -1 means a control of the transmitter, with id telling which one.
    EXPECT_EQ(dialog->item.source, -1);
    EXPECT_EQ(dialog->item.id, stick->id);
    EXPECT_LT(dialog->item.value, -3000);
    EXPECT_FALSE(dialog->item.isProportional());
    EXPECT_EQ(target.id, 0) << "nothing written before confirming";
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(target.id, stick->id);
    harness.inputs().set(cSTICK, 0);
}

TEST_F(SwitchChooser, AProportionalItemTakesTheStickAndF1Centres)
{
    SwitchItem target(true, false);
    target.makeProportional();
    FormInputBox2* dialog = open(&target);
    harness.inputs().set(cSTICK, 4000);
    harness.step(cTICK);
    ASSERT_FALSE(dialog->detecting);
    EXPECT_TRUE(dialog->item.isProportional());
    EXPECT_EQ(dialog->buttons[1].type, BUTTON_TEXT_ACTIVE);
    // The starting value is not assumed; F1 just has to turn it over.
    const bool centred = dialog->item.isCentered();
    tap(KEY_1);
    EXPECT_NE(dialog->item.isCentered(), centred);
    EXPECT_EQ(dialog->buttons[0].type, dialog->item.isCentered() ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
    tap(KEY_ESC);
    // The three forms are the main page, the dialog and the question; no closes the last two.
    ASSERT_EQ(formsOpen(), 3) << "a change is questioned";
    tap(KEY_1);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(target.id, 0) << "no drops it";
    harness.inputs().set(cSTICK, 0);
}

TEST_F(SwitchChooser, F2CyclesTheModesOfAProportionalControl)
{
    ControlItem* stick = config.control.getItem(cSTICK);
    ASSERT_TRUE(stick->isProportionalType());
    SwitchItem target(true, false);
    target.setSwitchFunc(cSTICK, stick->id, 4000);
    FormInputBox2* dialog = open(&target);
    ASSERT_FALSE(dialog->detecting);
    struct Step
    {
        bool proportional;
        bool threshold;
        short value;
    };
    // From a switch at 4000, F2 goes to proportional, to a threshold at 0, to a plain switch at 0
    // and back to proportional. The old 4000 lasts through the first step only.
    const Step steps[] = {{true, false, 4000}, {false, true, 0}, {false, false, 0}, {true, false, 0}};
    for (const Step& s : steps) {
        tap(KEY_2);
        EXPECT_EQ(dialog->item.isProportional(), s.proportional);
        EXPECT_EQ(dialog->item.isSpecial(), s.threshold);
        EXPECT_EQ(dialog->item.value, s.value);
    }
    tap(KEY_3);
    EXPECT_TRUE(dialog->item.isReversed());
    EXPECT_EQ(dialog->buttons[2].type, BUTTON_TEXT_ACTIVE);
    tap(KEY_5);
    EXPECT_TRUE(target.isProportional());
    EXPECT_TRUE(target.isReversed());
}

TEST_F(SwitchChooser, LogicSwitchRowTwentyFiveIsMax)
{
    SwitchItem target;
    FormInputBox2* dialog = open(&target);
    openKindList(dialog, 0);
    EXPECT_EQ(dialog->kindList, 1);
    EXPECT_EQ(dialog->rootFrame->getComponentsCount(), 26);
    auto* maxRow = static_cast<Row*>(dialog->rootFrame->getComponent(25));
    ASSERT_EQ(maxRow->getComponentsCount(), 3);
    // The last row has a picture where the others have a value, so rowBox must not be used on it.
    EXPECT_EQ(static_cast<Buttonbox*>(maxRow->getComponent(2))->image, &Images::ConfirmSmall);
    EXPECT_EQ(rowText(dialog, 25, 1), "Log. MAX");
    for (int i = 0; i < 25; ++i)
        tap(KEY_UP);
    // F5 in the list takes the row into the working item; the second F5 below confirms the dialog
    // and writes the target.
    tap(KEY_5);
    EXPECT_FALSE(dialog->detecting);
    // MAX is stored as source 127 and not as its row number 25.
    EXPECT_EQ(dialog->item.source, 127);
    EXPECT_STREQ(dialog->item.getLabel(), "MAX");
    tap(KEY_5);
    EXPECT_EQ(target.source, 127);
}

TEST_F(SwitchChooser, ThresholdStepsAndEscapeWithoutChange)
{
    struct Case
    {
        short start;
        uint32_t key;
        short after;
    };
    // One step is 40, which is 1% of 4000. 3970 + 40 would be 4010 and stops at 4000, and the
    // lower end stops at -4000 in the same way; 100 - 40 gives 60.
    const Case cases[] = {{3970, KEY_UP, 4000}, {0, KEY_UP, 40}, {-3970, KEY_DOWN, -4000}, {100, KEY_DOWN, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        SwitchItem target;
        target.setSpecialFunc(0, c.start, 0);
        FormInputBox2* dialog = open(&target);
        ASSERT_FALSE(dialog->detecting);
        tap(c.key);
        EXPECT_EQ(dialog->item.value, c.after);
        // Moving the threshold does not count as a change, so escape drops it without asking,
        // while F5 still writes it.
        EXPECT_FALSE(dialog->modified);
        tap(KEY_ESC);
        EXPECT_EQ(formsOpen(), 1) << "no question";
        EXPECT_EQ(target.value, c.start);
        dialog = open(&target);
        tap(c.key);
        tap(KEY_5);
        EXPECT_EQ(target.value, c.after);
    }
    EXPECT_EQ(roundedPercent(40), 1);
    EXPECT_EQ(roundedPercent(61), 2);
    // 60 / 40 is 1.5 and gives 1, while 61 / 40 is just over the half and gives 2.
    EXPECT_EQ(roundedPercent(60), 1);
}

TEST_F(SwitchChooser, SideAxesAndTheThresholdLineCarryGuillemets)
{
    SwitchItem target;
    target.setSpecialFunc(0, 1200, 0);
    FormInputBox2* dialog = open(&target);
    ASSERT_FALSE(dialog->detecting);
    String line;
    dialog->thresholdText(line);
    // 1200 of 4000 is 30%.
    EXPECT_STREQ(line.c_str(), "Switch On: \u00AB 30% \u00BB");
    tap(KEY_ESC);

    SwitchItem empty;
    dialog = open(&empty);
    openKindList(dialog, 1);
    ASSERT_EQ(dialog->kindList, 2);
    EXPECT_EQ(rowText(dialog, 6, 1), "Axis X \u00AB\u00AB");
    EXPECT_EQ(rowText(dialog, 7, 1), "Axis X \u00BB\u00BB");
    tap(KEY_ESC);
    tap(KEY_ESC);
    tap(KEY_ESC);
}

TEST_F(SwitchChooser, TwentyFourChannelsWithoutTheFlagListSixteen)
{
    // config is global, so the channel count is kept here and put back at the end.
    const unsigned char channels = config.channels;
    config.channels = 24;
    config.model.outputFlags = 0;
    SwitchItem target;
    FormInputBox2* dialog = open(&target);
    openKindList(dialog, 9);
    EXPECT_EQ(dialog->kindList, 10);
    // 16 outputs and the line above them, although 24 channels are set.
    EXPECT_EQ(dialog->rootFrame->getComponentsCount(), 17);
    EXPECT_EQ(rowName(dialog, 16), "O16");
    // The first escape leads to the list of kinds, the second hides it and the third closes the
    // dialog. Nothing was chosen, so no question comes.
    tap(KEY_ESC);
    EXPECT_EQ(dialog->kindList, 0);
    tap(KEY_ESC);
    EXPECT_FALSE(dialog->rootFrame->isVisible());
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    config.channels = channels;
}

TEST_F(SwitchChooser, ClearWithoutATargetKeepsTheWorkingThreshold)
{
    FormInputBox2* dialog = open(nullptr);
    dialog->item.setSpecialFunc(3, 1200, 0);
    dialog->item.flags |= SwitchItem::FLAG_CENTERED;
    // The item was filled in directly, so the detection that an empty dialog starts with has to be
    // ended by hand. F4 then has to start it again.
    dialog->disableSelecting();
    tap(KEY_4);
    EXPECT_TRUE(dialog->detecting);
    EXPECT_FALSE(dialog->item.isAssigned());
    // Without a target there is no threshold to go back to, so clearing removes the assignment and
    // leaves value and centring as they were.
    EXPECT_EQ(dialog->item.value, 1200);
    EXPECT_TRUE(dialog->item.isCentered());
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);

    SwitchItem target;
    target.setSpecialFunc(3, 1200, 0);
    dialog = open(&target);
    tap(KEY_3);
    EXPECT_TRUE(dialog->item.isReversed());
    tap(KEY_4);
    EXPECT_EQ(dialog->item.value, 1200) << "the target's threshold comes back";
    // Clearing counts as a change, so escape asks, and F5 answers yes.
    tap(KEY_ESC);
    tap(KEY_5);
    EXPECT_FALSE(target.isAssigned()) << "yes applies the cleared item";
}

TEST_F(SwitchChooser, KindListRowsShowTheirSourcesAndHideUnusedValues)
{
    LogicSwitch* logic = config.model.getLogicSwitch(1);
    ASSERT_NE(logic, nullptr);
    logic->label.assign("Gear");
    logic->flags |= LogicSwitch::FLAG_ENABLED;
    config.model.getLogicSwitch(0)->flags &= static_cast<unsigned char>(~LogicSwitch::FLAG_ENABLED);
    LuaControl& lua = config.model.luaControls[0];
    lua.flags = LuaControl::FLAG_REGISTERED;
    lua.label.assign("Flaps");
    lua.value = 0.5f;
    // The second control stays undefined, for the row that shows "..." and no value.
    config.model.luaControls[1].flags = 0;

    SwitchItem target;
    FormInputBox2* dialog = open(&target);
    openKindList(dialog, 0);
    EXPECT_EQ(rowName(dialog, 2), std::string(logic->shortName));
    EXPECT_EQ(rowText(dialog, 2, 1), "Gear");
    EXPECT_TRUE(rowBox(dialog, 2)->isVisible());
    logic->lastValue = 2039;
    // Called directly, so no firmware step comes between that could work out lastValue anew. 2039
    // / 40 is 50.975 and shows as 50.
    dialog->timerCallback();
    EXPECT_EQ(rowBox(dialog, 2)->value, 50) << "value / 40, truncated";
    EXPECT_FALSE(rowBox(dialog, 1)->isVisible()) << "a disabled logic switch shows no value";

    tap(KEY_ESC);
    // The focus is still on row 0, from which the first list was opened, so seven taps reach row 7
    // and kindList 8.
    for (int i = 0; i < 7; ++i)
        tap(KEY_UP);
    tap(KEY_ENTER);
    harness.step(cTICK);
    ASSERT_EQ(dialog->kindList, 8) << "the list of kinds keeps its focus";
    EXPECT_EQ(rowName(dialog, 1), std::string(lua.shortLabel));
    EXPECT_EQ(rowText(dialog, 1, 1), "Flaps");
    EXPECT_TRUE(rowBox(dialog, 1)->isVisible());
    // A Lua value of 0.5 is half of the full 4000, hence 2000.
    EXPECT_EQ(rowBox(dialog, 1)->value, Model::toRelative(2000));
    EXPECT_EQ(rowName(dialog, 2), "...");
    EXPECT_FALSE(rowBox(dialog, 2)->isVisible()) << "an undefined Lua control shows no value";
    tap(KEY_ESC);
    tap(KEY_ESC);
    tap(KEY_ESC);
    lua.flags = 0;
}

TEST_F(SwitchChooser, VoiceCommandValuesFollowTheModelsUseMask)
{
    // One bit for each voice command: bit 2 puts V02 in use, so row 2 shows a value and row 1 does
    // not.
    config.model.voiceRecSettings.active = 1u << 2;
    config.voiceRecognition.names[2].assign("Gear up");
    SwitchItem target;
    FormInputBox2* dialog = open(&target);
    openKindList(dialog, 6);
    ASSERT_EQ(dialog->kindList, 7);
    ASSERT_EQ(dialog->rootFrame->getComponentsCount(), 16);
    EXPECT_EQ(rowName(dialog, 2), "V02");
    EXPECT_EQ(rowText(dialog, 2, 1), "Gear up");
    config.voiceRecognition.recognised = 2;
    dialog->timerCallback();
    EXPECT_FALSE(rowBox(dialog, 1)->isVisible());
    EXPECT_TRUE(rowBox(dialog, 2)->isVisible());
    EXPECT_EQ(rowBox(dialog, 2)->value, 100);
    // Another command is recognised now, so the value of V02 falls from 100 to 0.
    config.voiceRecognition.recognised = 1;
    dialog->timerCallback();
    EXPECT_EQ(rowBox(dialog, 2)->value, 0);
    config.voiceRecognition.recognised = 0;
    config.model.voiceRecSettings.active = 0;
    tap(KEY_ESC);
    tap(KEY_ESC);
    tap(KEY_ESC);
}

TEST_F(SwitchChooser, AccelerometerAndChannelValuesAreBars)
{
    SwitchItem target;
    FormInputBox2* dialog = open(&target);
    tap(KEY_1);
    auto picture = [&](int row) {
        auto* r = static_cast<Row*>(dialog->rootFrame->getComponent(row));
        return static_cast<Buttonbox*>(r->getComponent(0))->image;
    };
    EXPECT_EQ(picture(9), &Images::Servos);
    EXPECT_EQ(picture(11), &Images::Timer);
    // Closes the list of kinds again, because openKindList opens it itself.
    tap(KEY_1);
    openKindList(dialog, 1);
    ASSERT_EQ(dialog->kindList, 2);
    Intbox* accel = rowBox(dialog, 1);
    EXPECT_TRUE(accel->showBar && accel->centeredBar);
    auto* accelRow = static_cast<Row*>(dialog->rootFrame->getComponent(1));
    EXPECT_EQ(accelRow->columnWidths[2], 150);
    EXPECT_EQ(accel->min, -100);
    tap(KEY_ESC);
    // Escape leaves the focus on row 1, so eight more taps reach row 9 and kindList 10.
    for (int i = 0; i < 8; ++i)
        tap(KEY_UP);
    tap(KEY_ENTER);
    harness.step(cTICK);
    ASSERT_EQ(dialog->kindList, 10);
    Intbox* channel = rowBox(dialog, 1);
    EXPECT_TRUE(channel->showBar && channel->centeredBar && channel->hideIcon);
    auto* channelRow = static_cast<Row*>(dialog->rootFrame->getComponent(1));
    EXPECT_EQ(channelRow->columnWidths[2], 120);
    // Channel bars run from -150 to 150, wider than the accelerometer's range, which starts at
    // -100.
    EXPECT_EQ(channel->min, -150);
    EXPECT_EQ(channel->max, 150);
    tap(KEY_ESC);
    tap(KEY_ESC);
    tap(KEY_ESC);
}

TEST_F(SwitchChooser, FlightModeRowsShowTheirSwitchesButFm0)
{
    ASSERT_GE(config.model.flightModeCount, 1);
    SwitchItem target;
    FormInputBox2* dialog = open(&target);
    openKindList(dialog, 10);
    ASSERT_EQ(dialog->kindList, 11);
    const int count = config.model.flightModeCount;
    ASSERT_EQ(dialog->rootFrame->getComponentsCount(), count + 1);
    for (int row = 1; row <= count; ++row) {
        SCOPED_TRACE(row);
        auto* r = static_cast<Row*>(dialog->rootFrame->getComponent(row));
        // FM0 comes last: with four flight modes the rows are FM1, FM2, FM3 and FM0. It has two
        // cells, as there is no switch to show for it.
        const bool last = row == count;
        EXPECT_EQ(rowName(dialog, row), "FM" + std::to_string(last ? 0 : row));
        EXPECT_EQ(r->getComponentsCount(), last ? 2 : 3);
        if (!last) {
            EXPECT_FALSE(r->getComponent(2)->isFocusable());
        }
    }
    tap(KEY_ESC);
    tap(KEY_ESC);
    tap(KEY_ESC);
}

TEST_F(SwitchChooser, KindAndTrimRowsCarryTheirPictures)
{
    SwitchItem target;
    FormInputBox2* dialog = open(&target);
    tap(KEY_1);
    // In the order of the rows. Images::Function stands twice, for the sixth and the ninth kind.
    const Image* kinds[] = {&Images::LogSw, &Images::Gyro,     &Images::Sequencer, &Images::StickSetup,
                            &Images::Digitrim, &Images::Function, &Images::Voice,   &Images::App,
                            &Images::Function, &Images::Servos,   &Images::Fmode,   &Images::Timer};
    ASSERT_EQ(dialog->rootFrame->getComponentsCount(), 12);
    for (int i = 0; i < 12; ++i) {
        auto* r = static_cast<Row*>(dialog->rootFrame->getComponent(i));
        EXPECT_EQ(static_cast<Buttonbox*>(r->getComponent(0))->image, kinds[i]) << "row " << i + 1;
    }
    tap(KEY_1);
    openKindList(dialog, 4);
    ASSERT_EQ(dialog->kindList, 5);
    ASSERT_EQ(dialog->rootFrame->getComponentsCount(), 7);
    const Image* trims[] = {&Images::Trim1, &Images::Trim2, &Images::Trim3, &Images::Trim4};
    for (int i = 0; i < 6; ++i) {
        auto* r = static_cast<Row*>(dialog->rootFrame->getComponent(i + 1));
        ASSERT_EQ(r->getComponentsCount(), 4);
        // Four trims have a picture 30 wide. The fifth and sixth have a gap of 10, but keep four
        // cells so that the columns have the same numbers in each row.
        if (i < 4) {
            EXPECT_EQ(static_cast<Buttonbox*>(r->getComponent(0))->image, trims[i]);
            EXPECT_EQ(r->columnWidths[0], 30);
        } else {
            EXPECT_EQ(r->columnWidths[0], 10) << "a gap in place of a picture";
        }
        EXPECT_EQ(rowText(dialog, i + 1, 1), "Tr" + std::to_string(i + 1));
        EXPECT_EQ(rowText(dialog, i + 1, 2), "Trim");
        // sources counts from 0 and the rows from 1, so sources[0] belongs to row 1.
        EXPECT_EQ(r->getComponent(3), dialog->sources[i].box) << "the live value stays last";
    }
    tap(KEY_ESC);
    tap(KEY_ESC);
    tap(KEY_ESC);
}

TEST_F(SwitchChooser, TheTimerAllocatesNothing)
{
    SwitchItem target;
    FormInputBox2* dialog = open(&target);
    for (int row : {0, 1, 8, 9, 11}) {
        SCOPED_TRACE(row);
        openKindList(dialog, row);
        {
            // Measures from here to the end of the block, so what opening the list allocates is
            // not counted.
            HeapPeak heap;
            for (int i = 0; i < 5; ++i)
                dialog->timerCallback();
            EXPECT_EQ(heap.peak(), 0u);
        }
        // Two escapes lead back to detection, where the next openKindList has to start.
        tap(KEY_ESC);
        tap(KEY_ESC);
    }
    // No list is open any more, so these calls run the search for a moved input.
    HeapPeak heap;
    for (int i = 0; i < 5; ++i)
        dialog->timerCallback();
    EXPECT_EQ(heap.peak(), 0u) << "control detection";
}

} // namespace
