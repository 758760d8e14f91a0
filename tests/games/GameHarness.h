#pragma once

#include "settings/Config.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/Form.h"
#include "ui/FormManager.h"

#include <gtest/gtest.h>

#include <cstdint>

// Runs the firmware for a game test: keeps the stick mode and clears the status line afterwards.
class GameHarness : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedMode = config.getMode();
        harness.start();
    }
    void TearDown() override
    {
        harness.runOnFirmware([this] { config.setMode(savedMode); });
        Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
    }
    // A key pressed for one step and released for the next.
    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    Form* top() { return harness.manager()->getActiveForm(); }

    FirmwareHarness harness;
    SenderMode savedMode = SENDER_MODE1;
};
