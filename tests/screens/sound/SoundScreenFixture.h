#pragma once

#include "model/Model.h"
#include "settings/Config.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/WidgetPaint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

// A started firmware with a plain bottom screen; the sound screens open on top and are driven
// by keys.
class SoundScreenFixture : public DialogFixture
{
protected:
    void taps(uint32_t key, int n)
    {
        for (int i = 0; i < n; ++i)
            tap(key);
    }
    template <typename T> T* open()
    {
        harness.open(new T());
        return dynamic_cast<T*>(top());
    }
    Form* top() { return harness.manager()->getActiveForm(); }
    // Moves the focus from the focused row of the screen's list to row r.
    void focusRow(Form* form, int r)
    {
        Frame* frame = form->rootFrame;
        for (int guard = 0; guard < 50 && frame->getFocusIndex() < r; ++guard)
            tap(KEY_UP);
        for (int guard = 0; guard < 50 && frame->getFocusIndex() > r; ++guard)
            tap(KEY_DOWN);
        ASSERT_EQ(frame->getFocusIndex(), r);
    }

    // From a focused row: enters it (when it has several boxes) and moves to box `child` of the
    // focusable ones.
    void enterRow(int child)
    {
        tap(KEY_ENTER);
        taps(KEY_UP, child);
    }
    // Edits the focused number or choice box in place: `steps` rotary clicks, then committed.
    void editBy(int steps)
    {
        tap(KEY_ENTER);
        taps(steps >= 0 ? KEY_UP : KEY_DOWN, steps >= 0 ? steps : -steps);
        tap(KEY_ENTER);
    }
    // Opens the file pick list of the focused file box, picks "..." with Clr and confirms.
    void clearFile()
    {
        tap(KEY_ENTER);
        tap(KEY_3);
        tap(KEY_5);
    }
    // Sets a box's item as the switch chooser does (in place, keeping its creation flags) and
    // tells its screen: a proportional control or a switch on control table entry `index`.
    void chooseSlider(SwitchItem* item, FormComponent* box, int index) { choose(item, box, index, true); }
    void chooseSwitch(SwitchItem* item, FormComponent* box, int index) { choose(item, box, index, false); }
    void choose(SwitchItem* item, FormComponent* box, int index, bool proportional)
    {
        harness.runOnFirmware([=] {
            item->loadSwitch(static_cast<short>(index + 1), -1, false, proportional, true, false, 0, false);
            WidgetPaint::notify(box);
        });
    }
    void onFirmware(std::function<void()> action) { harness.runOnFirmware(std::move(action)); }
};
