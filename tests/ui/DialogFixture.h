#pragma once

#include "tests/support/FirmwareHarness.h"
#include "ui/FormManager.h"

#include <gtest/gtest.h>

#include <cstdint>

// A started firmware with a plain bottom screen, for dialogs opened on top of it.
class DialogFixture : public ::testing::Test
{
protected:
    void SetUp() override { harness.start(); }

    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    int formsOpen() { return harness.manager()->getFormsCount(); }
    int64_t result() { return harness.manager()->lastReturnValue; }
    template <typename T> T* top() { return static_cast<T*>(harness.manager()->getActiveForm()); }

    FirmwareHarness harness;
};
