#pragma once

#include "base/String.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "settings/Config.h"
#include "tests/screens/sound/SoundScreenFixture.h"
#include "ui/dialogs/FormInputBox2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The sound screens that take a sensor: items put into the store as the intake would, values
// fed step by step, and the key sequences of their rows of boxes.
class SensorScreenFixture : public SoundScreenFixture
{
protected:
    static constexpr int cSTICK = 0;

    void TearDown() override
    {
        harness.inputs().set(cSTICK, 0);
        model().state = 0;
        EXPECT_EQ(modelEditing, 0) << "a bracket was left open";
    }

    static Model& model() { return config.model; }

    static void put(uint32_t id, uint8_t param, const char* label, const char* unit, unsigned char decimals)
    {
        Telemetry item(id, param);
        std::strncpy(item.label, label, sizeof item.label - 1);
        std::strncpy(item.unit, unit, sizeof item.unit - 1);
        item.decimals = decimals;
        Model::startEditing();
        model().telemetry.append(item);
        model().telemetry.sort();
        model().finishEditing(false);
        model().modified = 0;
    }
    // A fresh value in the item's own decimals.
    static void feed(uint32_t id, uint8_t param, int value)
    {
        Model::startEditing();
        Telemetry* item = model().getTelemetryByIdPtr(id, param, nullptr);
        item->setValue(1, value, item->decimals);
        model().finishEditing(false);
    }

    static std::vector<bool> shownRows(Form* f)
    {
        std::vector<bool> rows;
        for (int i = 0; i < f->rootFrame->getComponentsCount(); ++i)
            rows.push_back(f->rootFrame->getComponent(i)->isVisible());
        return rows;
    }
    // A number box's text without its leading blanks.
    template <class Box> static std::string shownNumber(const Box* box)
    {
        String text;
        box->getValueText(text);
        const std::string s = text.c_str();
        const size_t first = s.find_first_not_of(' ');
        return first == std::string::npos ? s : s.substr(first);
    }

    // Edits box `slot` (of the focusable ones) of a row by `steps`, after `factor` MENU presses
    // (each a step ten times larger); a row with a single box is edited without entering it.
    void editBox(Form* f, int row, int slot, int steps, int factor = 0, bool single = false)
    {
        focusRow(f, row);
        if (!single)
            enterRow(slot);
        tap(KEY_ENTER);
        taps(KEY_MENU, factor);
        taps(steps >= 0 ? KEY_UP : KEY_DOWN, steps >= 0 ? steps : -steps);
        tap(KEY_ENTER);
        if (!single)
            tap(KEY_ESC);
    }
    // Presses the button `slot` of a row.
    void pressButton(Form* f, int row, int slot)
    {
        focusRow(f, row);
        enterRow(slot);
        tap(KEY_ENTER);
        tap(KEY_ESC);
    }
    // Assigns the stick to input box `slot` of a row by moving it in the chooser; the stick then
    // rests at `rest`.
    void assignStick(Form* f, int row, int slot, int rest)
    {
        focusRow(f, row);
        enterRow(slot);
        const int open = formsOpen();
        tap(KEY_ENTER);
        ASSERT_NE(dynamic_cast<FormInputBox2*>(top()), nullptr);
        harness.inputs().set(cSTICK, 4000);
        harness.step(3);
        tap(KEY_5);
        ASSERT_EQ(formsOpen(), open);
        harness.inputs().set(cSTICK, rest);
        tap(KEY_ESC);
    }
};
