#pragma once

#include "model/Model.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Row.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Intbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

// A running firmware whose active model each test builds; screens are opened on top of a plain
// bottom screen and driven with keys.
class TuningFixture : public ::testing::Test
{
protected:
    void SetUp() override { harness.start(); }

    // Replaces the active model by a fresh, loaded one (state 1) and lets setup shape it.
    void buildModel(const std::function<void(Model&)>& setup)
    {
        harness.runOnFirmware([&] {
            Model fresh(24);
            Model::startEditing();
            config.model = fresh;
            config.model.name.assign("Tuning");
            config.model.state = 1;
            setup(config.model);
            config.model.finishEditing(false);
        });
        harness.step();
    }
    static void addFunction(Model& model, short code, const char* label)
    {
        ModelFunction function(code);
        function.label.assign(label);
        ASSERT_EQ(model.addFunction(function), 0);
    }
    // Appends a copy of the default mode under a name; its position.
    static int addMode(Model& model, const char* label)
    {
        FlightMode mode;
        mode = model.flightModes[0];
        EXPECT_EQ(model.addFlightMode(mode), 0);
        model.flightModes[model.flightModeCount - 1].label.assign(label);
        return model.flightModeCount - 1;
    }
    // Gives the two modes after the default switches on sliders P7 and P8 (both off).
    void giveModesSwitches()
    {
        onFirmware([] {
            Model::startEditing();
            for (int i = 1; i < config.model.flightModeCount && i < 3; ++i)
                config.model.flightModes[i].modeSwitch.loadSwitch(static_cast<short>(cFIRST_MODE_SLOT + i), -1,
                                                                  false, false, true, false, 0, true);
            config.model.finishEditing(false);
        });
        for (int i = 1; i < 3; ++i)
            harness.inputs().set(cFIRST_MODE_SLOT - 1 + i, -4000);
        harness.step(2);
    }
    // Makes the mode at a position the active one through its switch (0: all off).
    void setActiveMode(int position)
    {
        for (int i = 1; i < 3; ++i)
            harness.inputs().set(cFIRST_MODE_SLOT - 1 + i, i == position ? 4000 : -4000);
        harness.step(2);
        ASSERT_EQ(config.model.actualFlightMode, position);
    }
    static constexpr int cFIRST_MODE_SLOT = 6;

    // A running model (state 4) of a type, wing and tail: aileron, elevator, rudder and throttle
    // on the sticks (host slots 0 ... 3), each with its servo, and three flight modes on the
    // sliders (all off: mode 0 active). extra shapes the model further before it runs.
    void buildRunning(int modelType, int wing, int tail, const std::function<void(Model&)>& extra = nullptr)
    {
        buildModel([&](Model& m) {
            m.modelType = static_cast<decltype(m.modelType)>(modelType);
            m.wingType = static_cast<decltype(m.wingType)>(wing);
            m.tailType = static_cast<decltype(m.tailType)>(tail);
            const short codes[4] = {FUNC_AILERON, FUNC_ELEVATOR, FUNC_RUDDER, FUNC_THROTTLE};
            const char* labels[4] = {"Aileron", "Elevator", "Rudder", "Throttle"};
            for (int k = 0; k < 4; ++k) {
                ModelFunction function(codes[k]);
                function.label.assign(labels[k]);
                function.input.loadSwitch(static_cast<short>(k + 1), -1, false, true, true, false, 0, false);
                ASSERT_EQ(m.addFunction(function), 0);
                m.servos[k].code = Model::convertFunctionToServo(codes[k]);
            }
            addMode(m, "Mode 2");
            addMode(m, "Mode 3");
            if (extra)
                extra(m);
            m.state = 3;
        });
        giveModesSwitches();
        harness.step(3);
        ASSERT_EQ(config.model.state, 4);
    }
    static int servoOf(short code)
    {
        for (int k = 0; k < 4; ++k) {
            if (config.model.servos[k].code == Model::convertFunctionToServo(code))
                return k;
        }
        return -1;
    }
    short servoValue(int servo) { return config.model.servos[servo].getLastValue(); }
    // Moves a stick (host slot) and lets the model follow.
    void stick(int slot, int value, int steps = 3)
    {
        harness.inputs().set(slot, value);
        harness.step(steps);
    }
    // Saves the active model and loads its file into a new model; null when either fails.
    std::unique_ptr<Model> saveAndLoad()
    {
        int saved = -1;
        onFirmware([&saved] { saved = saveAll(); });
        EXPECT_EQ(saved, 0);
        auto loaded = std::make_unique<Model>(24);
        int result = -1;
        onFirmware([&] { result = loaded->load(config.model.fileName, false); });
        EXPECT_EQ(result, 0);
        return saved == 0 && result == 0 ? std::move(loaded) : nullptr;
    }
    // The shared "Sym." switch set to a state (it lives for the whole program).
    static void setSymmetric(bool on)
    {
        if ((SymmetricDisp_Get() != 0) != on)
            SymmetricDisp_Toggle();
    }

    template <typename T> T* open(T* screen)
    {
        harness.open(screen);
        return dynamic_cast<T*>(top());
    }
    Form* top() { return harness.manager()->getActiveForm(); }
    int formsOpen() { return harness.manager()->getFormsCount(); }
    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    void tap(uint32_t key, int times)
    {
        for (int i = 0; i < times; ++i)
            tap(key);
    }
    void onFirmware(std::function<void()> action) { harness.runOnFirmware(std::move(action)); }
    // Sets a widget's value as its edit would and calls its callback, on the firmware thread.
    template <typename Box, typename Value> void change(Box* box, Value value)
    {
        onFirmware([box, value] {
            box->setValue(value, true);
            if (box->callback)
                box->callback(box->context, box);
        });
    }

    FirmwareHarness harness;
};
