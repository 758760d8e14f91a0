#pragma once

#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/support/FakeHostInputs.h"

#include <gtest/gtest.h>

// A test on the active model: a fresh model, idle controls, no trainer link, closed bracket.
class ActiveModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(modelEditing, 0);
        TeacherActive = false;
        timerButtonState = 0;
        config.setTrainerMode(TRAINER_OFF);
        for (int i = 0; i < config.control.getControlsCount(); ++i)
            config.control.getItem(i)->resetUserValues();
        readControls();
        Model fresh(24);
        Model::startEditing();
        model() = fresh;
        model().finishEditing(false);
        model().modified = 0;
    }

    void TearDown() override { EXPECT_EQ(modelEditing, 0) << "a bracket was left open"; }

    static Model& model() { return config.model; }

    // Moves host slot `index` (the control at that table index) and reads the controls.
    void setControl(int index, int raw)
    {
        host.set(index, raw);
        readControls();
    }

    static void readControls() { config.control.getValues(false); }

    // An item on the control at table index `index` (its id is index + 1).
    static SwitchItem controlSwitch(int index, short threshold, bool special, bool reversed = false)
    {
        SwitchItem item(true, false);
        item.loadSwitch(static_cast<short>(index + 1), -1, reversed, false, true, false, threshold, special);
        return item;
    }

    static SwitchItem proportionalControl(int index, bool centred, bool reversed = false)
    {
        SwitchItem item(true, false);
        item.loadSwitch(static_cast<short>(index + 1), -1, reversed, true, centred, false, 0, false);
        return item;
    }

    static SwitchItem sourceItem(signed char source, short id = 0, bool reversed = false, bool proportional = false,
                                 bool centred = true, short threshold = 0)
    {
        SwitchItem item(true, false);
        item.loadSwitch(id, source, reversed, proportional, centred, false, threshold, true);
        return item;
    }

public:
    FakeHostInputs host;
};
