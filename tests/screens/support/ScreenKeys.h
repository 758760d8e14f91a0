#pragma once

#include "base/Vector.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "model/SwitchItem.h"
#include "model/TimerTelemList.h"
#include "settings/Config.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormInputTelemetry.h"

#include <memory>

// Key sequences for the screen tests: rows, choice boxes, time boxes, texts and switches.
class ScreenKeys : public DialogFixture
{
protected:
    // Moves the frame's focus to row `row` with the rotary keys.
    void focusRow(Frame* frame, int row)
    {
        for (int i = 0; i < 40 && frame->getFocusIndex() != row; ++i)
            tap(frame->getFocusIndex() < row ? KEY_UP : KEY_DOWN);
        ASSERT_EQ(frame->getFocusIndex(), row);
    }
    // Edits the focused choice box from option `from` to option `to` and commits it.
    void choose(int from, int to)
    {
        tap(KEY_ENTER);
        for (int i = from; i < to; ++i)
            tap(KEY_UP);
        for (int i = from; i > to; --i)
            tap(KEY_DOWN);
        tap(KEY_ENTER);
    }
    // Sets the focused signed time box, starting from +00:00:00.
    void enterTime(bool negative, int h, int m, int s)
    {
        tap(KEY_ENTER);
        if (negative)
            tap(KEY_UP);
        tap(KEY_ENTER);
        for (int i = 0; i < h; ++i)
            tap(KEY_UP);
        tap(KEY_ENTER);
        for (int i = 0; i < m; ++i)
            tap(KEY_UP);
        tap(KEY_ENTER);
        for (int i = 0; i < s; ++i)
            tap(KEY_UP);
        tap(KEY_ENTER);
    }
    // Types "A" and n - 1 times "a" into the focused text box's keyboard and confirms.
    void typeLabel(int n)
    {
        tap(KEY_ENTER);
        for (int i = 0; i < n; ++i)
            tap(KEY_ENTER);
        tap(KEY_5);
    }
    // Picks the control of host slot `slot` in the focused input box's chooser by moving it.
    void pickSwitch(int slot)
    {
        tap(KEY_ENTER);
        harness.inputs().set(slot, -4000);
        harness.step(3);
        tap(KEY_5);
        harness.inputs().set(slot, 0);
        harness.step();
    }
    // Picks the built-in item `id` in the telemetry chooser on top, whose box lists `sources`.
    void pickBuiltIn(const Vector<TimerTelemList>& sources, int id)
    {
        auto* chooser = top<FormInputTelemetry>();
        focusRow(chooser->rootFrame, 1);
        tap(KEY_ENTER);
        ASSERT_EQ(chooser->shown, CATEGORY_SYSTEM);
        int row = -1;
        for (unsigned int r = 1; r < chooser->rowMap.count(); ++r) {
            if (sources[chooser->rowMap[r]].itemId == id)
                row = static_cast<int>(r);
        }
        ASSERT_GT(row, 0);
        focusRow(chooser->rootFrame, row);
        tap(KEY_ENTER);
    }
    // A switch on the control of host slot `slot`, on above the middle.
    static SwitchItem controlSwitch(int slot)
    {
        SwitchItem item(true, false);
        item.loadSwitch(static_cast<short>(slot + 1), -1, false, false, true, false, 4000, false);
        return item;
    }
    // Saves the active model with saveAll and loads its file into a new model.
    std::unique_ptr<Model> saveAndLoad()
    {
        int saved = -1;
        harness.runOnFirmware([&saved] { saved = saveAll(); });
        EXPECT_EQ(saved, 0);
        auto loaded = std::make_unique<Model>(24);
        int result = -1;
        harness.runOnFirmware([&] { result = loaded->load(config.model.fileName, false); });
        EXPECT_EQ(result, 0);
        return loaded;
    }
};
