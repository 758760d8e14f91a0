/*
 * Checks the advanced properties form against the active model: which outputs count as throttle,
 * when the throttle rows exist, and whether edits reach the model and survive saving. SetUp()
 * makes a fresh model with a throttle and an aileron function; the tests then set servo codes and
 * flags before creating the form, which builds its rows from them.
 */
#include "screens/setup/FormAdvancedProperties.h"
#include "tests/screens/setup/SetupFixture.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"

#include <string>

namespace {

// These indexes hold only while the throttle rows are shown; without them the form has 5 rows and
// the cut and idle rows do not exist.
constexpr int ROW_LOG_MODE = 4;
constexpr int ROW_CUT_VALUE = 8;
constexpr int ROW_IDLE_VALUE = 12;

class AdvancedProperties : public SetupFixture
{
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        makeModel(MODEL_AERO, {{FUNC_THROTTLE, "Throttle"}, {FUNC_AILERON, "Aileron"}});
    }
    static void throttleOn(std::initializer_list<int> outputs)
    {
        // Outputs count from 1 as on the screen, servos from 0, so output 24 is servo 23.
        for (int output : outputs)
            active().getServo(output - 1)->code = 271;
    }
    static SwitchItem control(short id, short threshold)
    {
        SwitchItem item(true, false);
        item.loadSwitch(id, -1, false, false, true, false, threshold, false);
        return item;
    }
};

TEST_F(AdvancedProperties, ThrottleOutputsAreListedUpToFour)
{
    const struct
    {
        std::initializer_list<int> outputs;
        const char* list;
    } cases[] = {
        {{1, 3, 5, 7, 9}, "1,3,5,7,..."},
        {{2}, "2"},
        {{4, 24}, "4,24"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // A new model for each case keeps the codes of the previous one out of the list.
        makeModel(MODEL_AERO, {{FUNC_THROTTLE, "Throttle"}});
        // Output 11 carries a different code and must not turn up in any list, not even in the
        // empty one.
        active().getServo(10)->code = 257;
        throttleOn(c.outputs);
        String list;
        FormAdvancedProperties::throttleOutputs(active(), list);
        EXPECT_STREQ(list.c_str(), c.list);
    }
}

TEST_F(AdvancedProperties, ThrottleRowsOnlyForAOneDirectionMotorOnAnOutput)
{
    throttleOn({1, 3, 5, 7, 9});
    {
        // The inner blocks destroy each form before the model changes, so the next one is built
        // from the new state.
        FormAdvancedProperties form;
        EXPECT_STREQ(form.throttleText.c_str(), "(Channel: 1,3,5,7,...)");
        EXPECT_NE(form.cutValueBox, nullptr);
        EXPECT_EQ(form.getComponent()->getComponentsCount(), 13);
    }
    active().statusFlags &= static_cast<uint8_t>(~Model::STATUS_SINGLE_DIRECTION);
    {
        FormAdvancedProperties form;
        EXPECT_EQ(form.cutValueBox, nullptr);
        EXPECT_EQ(form.idleSwitchBox, nullptr);
        EXPECT_EQ(form.getComponent()->getComponentsCount(), 5) << "the optional switches and the mode only";
    }
    // With the flag back on, the outputs are taken away instead: both conditions are needed, and
    // either one missing leaves 5 rows of 13.
    active().statusFlags |= Model::STATUS_SINGLE_DIRECTION;
    for (ModelServo& servo : active().servos)
        servo.code = 257;
    {
        FormAdvancedProperties form;
        EXPECT_EQ(form.cutValueBox, nullptr);
        EXPECT_EQ(form.getComponent()->getComponentsCount(), 5);
    }
}

TEST_F(AdvancedProperties, EditsSurviveASave)
{
    throttleOn({2});
    active().throttleIdleValue = 5;
    harness.open(new FormAdvancedProperties());
    auto* form = top<FormAdvancedProperties>();
    EXPECT_EQ(form->cutValueBox->selectedValue(), -100);
    editRow(ROW_LOG_MODE, KEY_UP, 1);
    EXPECT_TRUE(active().optionFlags & Model::OPTION_LOG_MODE);
    editRow(ROW_CUT_VALUE, KEY_UP, 10);
    // The box counts in percent and the model stores 40 for each: ten steps up from -100 give -90,
    // stored as -3600. The idle value below has no such factor, so 5 and seven steps make 12.
    EXPECT_EQ(active().throttleCutValue, -3600);
    editRow(ROW_CUT_VALUE, KEY_DOWN, 10);
    EXPECT_EQ(active().throttleCutValue, -4000) << "-100 %";
    editRow(ROW_IDLE_VALUE, KEY_UP, 7);
    EXPECT_EQ(active().throttleIdleValue, 12) << "stored in percent";

    harness.runOnFirmware([form] {
        *form->autotrimBox->selectedSwitch() = control(3, 100);
        *form->trainerBox->selectedSwitch() = control(4, -200);
        *form->loggingBox->selectedSwitch() = control(5, 0);
        *form->cutSwitchBox->selectedSwitch() = control(6, 300);
        *form->idleSwitchBox->selectedSwitch() = control(7, -300);
        // The switches are written straight into the boxes, which tells nobody, so the callback is
        // run by hand to carry them into the model.
        FormAdvancedProperties::changedCallback(form, nullptr);
    });
    EXPECT_EQ(active().trainerSwitch.id, 4);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 0);

    std::unique_ptr<Model> loaded = saveAndReload();
    EXPECT_TRUE(loaded->optionFlags & Model::OPTION_LOG_MODE);
    EXPECT_EQ(loaded->throttleCutValue, -4000);
    EXPECT_EQ(loaded->throttleIdleValue, 12);
    // Five different ids with positive, negative and zero thresholds reveal a swapped switch or a
    // lost sign.
    const struct
    {
        const SwitchItem& item;
        short id;
        short value;
    } switches[] = {
        {loaded->autotrimSwitch, 3, 100},      {loaded->trainerSwitch, 4, -200}, {loaded->loggingSwitch, 5, 0},
        {loaded->throttleCutSwitch, 6, 300}, {loaded->throttleIdleSwitch, 7, -300},
    };
    for (const auto& s : switches) {
        EXPECT_EQ(s.item.id, s.id);
        EXPECT_EQ(s.item.value, s.value) << s.id;
    }
}

} // namespace
