#pragma once

#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Config.h"
#include "ui/Form.h"

#include <gtest/gtest.h>

// Drives a game screen by hand: paints it into a 320 x 210 view of its own display and sets the
// stick slots straight in the control table, restoring the stick mode and slots afterwards.
class GameFixture : public ::testing::Test
{
protected:
    void SetUp() override { savedMode = config.getMode(); }
    void TearDown() override
    {
        config.setMode(savedMode);
        for (int slot = 0; slot < 4; ++slot)
            setSlot(slot, 0);
    }

    void paint(Form& form)
    {
        DisplayAdapter screen(&display);
        screen.setDimensions(0, 30, 320, 210);
        DisplayAdapter view(&screen);
        Form::setColor(&view, CR_TEXT);
        form.printForm(&view);
    }
    static void setSlot(int slot, short value) { config.control.getItem(slot)->value = value; }
    // Mode 0: slots 3 (horizontal) and 2 (vertical).
    void stick(short horizontal, short vertical)
    {
        config.setMode(SENDER_MODE1);
        setSlot(3, horizontal);
        setSlot(2, vertical);
    }

    Display display;
    SenderMode savedMode = SENDER_MODE1;
};
