/*
 * Checks the telemetry slot list and the chooser that fills a slot, by pressing keys on the
 * harness and reading back rows, buttons and the global model. The path runs from openList()
 * through openChooser(), where the chooser lists servos (OXN_LIST), to learnPinOne(), where it
 * reads the values of one servo (OXN_LEARN); escape walks the same way back to OXN_NORMAL. The
 * tests share config.model, deviceSettings and oxntelemetrydb, so a test has to leave its screens
 * before TearDown() checks that editing and discovery have ended.
 */
#include "devices/DeviceStruct.h"
#include "devices/OXNTelemetry.h"
#include "model/Model.h"
#include "screens/devices/FormOXNTelemetry.h"
#include "screens/devices/FormOXNTelemetryModel.h"
#include "settings/Config.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "graphics/Images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// The model runtime's built-in packets come from this servo, on pins 2 and 1, with protocol 1.
constexpr uint32_t cBUILT_IN = 0x44332211;

// Gives the servo its name and its two values, so a learned servo takes three rows: its own and
// one for each value. "decimals" 1 puts the point before the last digit, as in the 153.8 expected
// for Current.
const char* const cDESCRIPTION = R"([
  {"Type": "Telem", "Protocol": 1, "Name": "Test servo",
   "Data": [{"addr": 0, "size": 2, "label": "Position", "unit": ""},
            {"addr": 2, "size": 2, "decimals": 1, "label": "Current", "unit": "A"}]}
])";

class OXNTelemetryScreens : public DialogFixture
{
protected:
    void SetUp() override
    {
        // The expected row texts are English, so the language is fixed first; the slots and the
        // description are also in place before the base set-up runs.
        std::strcpy(config.language, "en");
        deviceSettings.reset(true);
        clearSlots();
        harness.dataDir().write("Devices/TELEM.jsn", cDESCRIPTION);
        DialogFixture::SetUp();
    }
    void TearDown() override
    {
        // Each startEditing() needs its finishEditing(); a count other than zero here means that a
        // screen or a test left one unpaired.
        EXPECT_EQ(modelEditing, 0) << "a bracket was left open";
        EXPECT_EQ(oxntelemetrydb.getDiscoveryState(), OXN_NORMAL);
        clearSlots();
    }

    static Model& model() { return config.model; }
    static void clearSlots()
    {
        // The model is a global that outlives the fixture, so slots filled by one test would
        // otherwise show up in the next.
        for (OXNParam& slot : config.model.oxnParams)
            slot.reset();
    }
    static OXNParam slotFor(uint8_t pin, uint8_t address, const char* label)
    {
        OXNParam slot(cBUILT_IN, pin, address);
        // Protocol and size repeat what the description says for both values, so the slot stands
        // for a value that the chooser can find again.
        slot.protocol = 1;
        slot.size = 2;
        std::strcpy(slot.label, label);
        return slot;
    }
    void put(unsigned char index, const OXNParam& slot)
    {
        harness.runOnFirmware([&] {
            // The slot is changed on the firmware side and inside an editing bracket, as the model
            // runtime works on the same slots.
            Model::startEditing();
            model().setOXNTelemetryParam(index, slot);
            model().finishEditing(false);
        });
    }

    Form* top() { return harness.manager()->getActiveForm(); }
    FormOXNTelemetryModel* openList()
    {
        harness.open(FormOXNTelemetryModel::instance(nullptr));
        // Gives null when some other form has ended up on top, which the callers check.
        return dynamic_cast<FormOXNTelemetryModel*>(top());
    }
    FormOXNTelemetry* chooser() { return dynamic_cast<FormOXNTelemetry*>(top()); }
    bool stepUntil(const std::function<bool()>& done, int limit = 200)
    {
        // The condition is tested before each step, so nothing is stepped when it already holds.
        // The last call below makes a change on the final allowed step count as well.
        for (int i = 0; i < limit && !done(); ++i)
            harness.step();
        return done();
    }
    void moveTo(Form* form, int row)
    {
        // KEY_UP raises the row index and KEY_DOWN lowers it: from row 0 to row 2 takes two KEY_UP
        // taps. The guard ends the loop when the focus is stuck, and the assertion then reports
        // it.
        for (int guard = 0; guard < 50 && form->rootFrame->getFocusIndex() < row; ++guard)
            tap(KEY_UP);
        for (int guard = 0; guard < 50 && form->rootFrame->getFocusIndex() > row; ++guard)
            tap(KEY_DOWN);
        ASSERT_EQ(form->rootFrame->getFocusIndex(), row);
    }
    static std::string rowLabels(Form* form, int row)
    {
        auto* r = dynamic_cast<Row*>(form->rootFrame->getComponent(row));
        std::string out;
        // The separator depends on the child's index, not on the text before it. Empty labels
        // therefore still leave their bar, as in "16)||" for an empty slot, while children that
        // are not labels add nothing. A row that is missing or is not a Row gives an empty string.
        for (int i = 0; r && i < r->getComponentsCount(); ++i) {
            if (auto* label = dynamic_cast<Label*>(r->getComponent(i)))
                out += (i ? "|" : "") + std::string(label->text.c_str());
        }
        return out;
    }
    // Opens the chooser for a slot from the slot list and waits for both servos to be listed.
    FormOXNTelemetry* openChooser(int slot)
    {
        FormOXNTelemetryModel* list = openList();
        EXPECT_NE(list, nullptr);
        moveTo(list, slot);
        tap(KEY_ENTER);
        FormOXNTelemetry* form = chooser();
        EXPECT_NE(form, nullptr);
        // The two rows are the same servo seen on pin 1 and on pin 2.
        EXPECT_TRUE(stepUntil([&] { return form->rootFrame->getComponentsCount() == 2; }));
        return form;
    }
    // Learns the servo on pin 1 and waits for its values.
    void learnPinOne(FormOXNTelemetry* form)
    {
        moveTo(form, 0);
        tap(KEY_ENTER);
        EXPECT_EQ(oxntelemetrydb.getDiscoveryState(), OXN_LEARN);
        EXPECT_TRUE(form->servoShown);
        // Row 0 stays the servo; rows 1 and 2 are Position and Current.
        EXPECT_TRUE(stepUntil([&] { return form->rootFrame->getComponentsCount() == 3; }));
    }
};

TEST_F(OXNTelemetryScreens, ChooserWaitsForServosThenListsAndLearnsOne)
{
    FormOXNTelemetryModel* list = openList();
    ASSERT_NE(list, nullptr);
    // One row for each slot: rows count from 0 and their labels from 1, so row 15 reads "16)".
    EXPECT_EQ(list->rootFrame->getComponentsCount(), 16);
    EXPECT_EQ(rowLabels(list, 15), "16)||");
    tap(KEY_ENTER);
    FormOXNTelemetry* form = chooser();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(oxntelemetrydb.getDiscoveryState(), OXN_LIST);
    EXPECT_EQ(form->rootFrame->getComponentsCount(), 0) << "waiting: the picture and \"Loading...\"";
    // Kept to prove that the picture really changes once the servos replace the waiting display.
    const QImage waiting = harness.frame();

    ASSERT_TRUE(stepUntil([&] { return form->rootFrame->getComponentsCount() == 2; }));
    EXPECT_NE(harness.frame(), waiting);
    EXPECT_EQ(rowLabels(form, 0), " ... : 1|Test servo  >>");
    EXPECT_EQ(rowLabels(form, 1), " ... : 2|Test servo  >>");

    learnPinOne(form);
    EXPECT_EQ(oxntelemetrydb.targetDeviceId, cBUILT_IN);
    EXPECT_EQ(oxntelemetrydb.targetPin, 1);
    EXPECT_EQ(rowLabels(form, 0), " ... : 1|Test servo");
    EXPECT_EQ(rowLabels(form, 1), "1)|Position|408|");
    // The row can stand there before its number has been read, so the text itself is waited for
    // and not just the row count.
    ASSERT_TRUE(stepUntil([&] { return rowLabels(form, 2) == "2)|Current|153.8|A"; }));

    tap(KEY_1);
    EXPECT_EQ(oxntelemetrydb.getDiscoveryState(), OXN_LEARN) << "refresh keeps the state and the target";
    EXPECT_EQ(oxntelemetrydb.targetPin, 1);
    // The refresh may rebuild the rows, so the count is waited for again before the test goes on.
    EXPECT_TRUE(stepUntil([&] { return form->rootFrame->getComponentsCount() == 3; }));

    tap(KEY_ESC);
    EXPECT_EQ(chooser(), form) << "the first escape goes back to the servo list";
    EXPECT_FALSE(form->servoShown);
    EXPECT_EQ(oxntelemetrydb.getDiscoveryState(), OXN_LIST);
    tap(KEY_ESC);
    EXPECT_EQ(top(), list);
    EXPECT_EQ(oxntelemetrydb.getDiscoveryState(), OXN_NORMAL);
}

TEST_F(OXNTelemetryScreens, ChosenValueFillsTheSlotAndSurvivesSavingTheModel)
{
    FormOXNTelemetry* form = openChooser(2);
    learnPinOne(form);
    // Row 2 is the second value of the description, hence address 2, label "Current" and one
    // decimal in the slot below.
    moveTo(form, 2);
    tap(KEY_ENTER);

    auto* list = dynamic_cast<FormOXNTelemetryModel*>(top());
    ASSERT_NE(list, nullptr) << "the chooser closes once the value is stored";
    EXPECT_EQ(oxntelemetrydb.getDiscoveryState(), OXN_NORMAL);
    const OXNParam& slot = model().oxnParams[2];
    EXPECT_EQ(slot.deviceId, cBUILT_IN);
    EXPECT_EQ(slot.pin, 1);
    EXPECT_EQ(slot.address, 2);
    EXPECT_STREQ(slot.label, "Current");
    EXPECT_EQ(slot.decimals, 1);
    EXPECT_EQ(rowLabels(list, 2), "3)| ...  Pin 1|Current");
    EXPECT_EQ(list->buttons[2].type, BUTTON_ICON);

    // The slots are cleared between saving and loading, so what is found afterwards can only have
    // come from the stored model. The name is copied first because load() refills the very model
    // that holds it.
    harness.runOnFirmware([] {
        model().state = 1;
        ASSERT_EQ(model().save(true), 0);
        clearSlots();
        const std::string name = model().fileName;
        ASSERT_EQ(model().load(name.c_str(), false), 0);
    });
    EXPECT_EQ(model().oxnParams[2].deviceId, cBUILT_IN);
    EXPECT_EQ(model().oxnParams[2].address, 2);
    EXPECT_STREQ(model().oxnParams[2].label, "Current");
    tap(KEY_ESC);
}

TEST_F(OXNTelemetryScreens, AValueAnotherSlotHoldsIsRefreshedButNotStoredTwice)
{
    // Slot 5 already holds pin 1, address 0, which is Position, but under an outdated label.
    // Learning the servo has to renew that label without any key being pressed on the value.
    put(5, slotFor(1, 0, "Old name"));
    FormOXNTelemetry* form = openChooser(0);
    learnPinOne(form);
    auto* row = dynamic_cast<Row*>(form->rootFrame->getComponent(1));
    ASSERT_NE(row, nullptr);
    auto* button = dynamic_cast<Buttonbox*>(row->getComponent(4));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->image, &Images::ConfirmSmall);
    EXPECT_STREQ(model().oxnParams[5].label, "Position") << "the chosen slot takes the description";

    moveTo(form, 1);
    tap(KEY_ENTER);
    EXPECT_EQ(chooser(), form) << "the chooser stays open";
    EXPECT_FALSE(button->selected);
    EXPECT_EQ(model().oxnParams[0].deviceId, 0u);
    // Three escapes: from the values to the servo list, from there to the slot list, and out of
    // the slot list.
    tap(KEY_ESC);
    tap(KEY_ESC);
    tap(KEY_ESC);
}

TEST_F(OXNTelemetryScreens, DeletingEmptiesTheFocusedSlot)
{
    put(1, slotFor(2, 0, "Position"));
    FormOXNTelemetryModel* list = openList();
    ASSERT_NE(list, nullptr);
    // The list opens with the focus on the first slot, "slot 1" as the screen counts. The third
    // button belongs to KEY_3 and follows the focused slot: BUTTON_ICON when there is something to
    // delete, BUTTON_ICON_ALT when there is not.
    EXPECT_EQ(list->buttons[2].type, BUTTON_ICON_ALT) << "slot 1 is empty";
    moveTo(list, 1);
    EXPECT_EQ(list->buttons[2].type, BUTTON_ICON);
    EXPECT_EQ(rowLabels(list, 1), "2)| ...  Pin 2|Position");

    tap(KEY_3);
    EXPECT_EQ(model().oxnParams[1].deviceId, 0u);
    EXPECT_EQ(model().oxnParams[1].age, OXNParam::cNO_VALUE);
    EXPECT_EQ(rowLabels(list, 1), "2)||");
    // The focus has to stay on the emptied row, so that the button is judged for that same slot.
    EXPECT_EQ(list->rootFrame->getFocusIndex(), 1);
    EXPECT_EQ(list->buttons[2].type, BUTTON_ICON_ALT);
    tap(KEY_ESC);
}

TEST_F(OXNTelemetryScreens, ASlotsBoxShowsItsValueUntilItsAgeReaches255)
{
    OXNParam slot = slotFor(2, 0, "Position");
    slot.age = 0;
    slot.value = 1234;
    slot.decimals = 2;
    put(0, slot);
    // With the device in the table the row shows its name, "Aileron Pin 2"; the other tests
    // register none and see " ... " in its place.
    deviceSettings.addDevice(cBUILT_IN, 0, 0x20, 0, 0, 1, 0, "Aileron", 1, 0, 0);
    FormOXNTelemetryModel* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(rowLabels(list, 0), "1)|Aileron Pin 2|Position");
    Intbox* box = list->valueBoxes[0];
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->value, 1234);
    EXPECT_EQ(box->decimals, 2);
    EXPECT_FALSE(list->valueBoxes[1]->isVisible()) << "an empty slot has no value";

    // Starting at 250 leaves only a few counts to the limit, so the wait below stays short. The
    // box must still be visible at first, which shows that it is the limit that hides it and not
    // just a high age.
    harness.runOnFirmware([] {
        Model::startEditing();
        model().oxnParams[0].age = 250;
        model().finishEditing(false);
    });
    harness.step(5);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(stepUntil([&] { return !box->isVisible(); }, 3000)) << "the model runtime ages the slot";
    EXPECT_EQ(model().oxnParams[0].age, OXNParam::cNO_VALUE);
    tap(KEY_5);
    EXPECT_NE(top(), list);
}

} // namespace
