/*
 * Gives device screen tests a firmware with a simulated device link, description files on disk and
 * helpers that open forms, move the focus and wait for a state. SetUp prepares settings and files,
 * runs the base SetUp, then installs the simulator on the firmware thread; TearDown takes it away
 * in reverse. Tests share the global config and deviceSettings, so both ends of a test reset the
 * device table.
 */
#pragma once

#include "app/DeviceSimulate.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "screens/devices/FormDevices.h"
#include "settings/Config.h"
#include "tests/screens/support/RowLabels.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

// A started firmware whose device link is the host's simulator, installed as the firmware thread
// installs it (no serial port chosen); the description fixtures lie in "./Devices".
class DeviceScreensFixture : public DialogFixture
{
protected:
    void SetUp() override
    {
        // Language, device table and files are in place before the base SetUp runs, so the screens
        // find them from the start.
        std::strcpy(config.language, "en");
        deviceSettings.reset(true);
        DeviceSimulate::ftpOperation = 0;
        for (const char* name : {"Devices.jsn", "K4 QV.jsn", "K4QVwiz.jsn", "K4QVdef.jsn"})
            harness.dataDir().write(std::string("Devices/") + name, fixture(name));
        DialogFixture::SetUp();
        harness.runOnFirmware([this] {
            sim = std::make_unique<DeviceSimulate>();
            harness.manager()->setDeviceLink(sim.get());
        });
    }
    void TearDown() override
    {
        harness.runOnFirmware([this] {
            // The manager holds a raw pointer to the simulator, so the link is cleared before sim
            // is destroyed, both in one firmware call.
            harness.manager()->setDeviceLink(nullptr);
            sim.reset();
        });
        deviceSettings.reset(true);
        config.lockCode = -1;
        EXPECT_EQ(modelEditing, 0) << "a bracket was left open";
    }

    static std::string fixture(const char* name)
    {
        std::ifstream in(std::string(VELA_SOURCE_DIR) + "/tests/devices/fixtures/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static Model& model() { return config.model; }
    Form* top() { return harness.manager()->getActiveForm(); }

    // Opens a screen on the firmware thread: its constructor may open screens of its own.
    void openOnFirmware(std::function<Form*()> make)
    {
        // The form is built inside the call, not by the test thread, so whatever its constructor
        // opens also happens on the firmware thread.
        harness.runOnFirmware([make] { FormManager::instance(nullptr)->addForm(make(), true); });
    }
    FormDevices* openExplorer()
    {
        openOnFirmware([] { return FormDevices::instance(nullptr); });
        return dynamic_cast<FormDevices*>(top());
    }
    // Steps until the condition holds; false after `limit` steps.
    bool stepUntil(const std::function<bool()>& done, int limit = 500)
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            harness.step();
        }
        // Checks once more, so a condition met by the very last step still counts.
        return done();
    }
    void moveTo(Form* form, int row)
    {
        // KEY_UP raises the row index and KEY_DOWN lowers it. The guard of 50 presses ends the
        // loop when a row cannot be reached, and the assertion then reports it.
        Frame* frame = form->rootFrame;
        for (int guard = 0; guard < 50 && frame->getFocusIndex() < row; ++guard)
            tap(KEY_UP);
        for (int guard = 0; guard < 50 && frame->getFocusIndex() > row; ++guard)
            tap(KEY_DOWN);
        ASSERT_EQ(frame->getFocusIndex(), row);
    }
    static std::string rowLabels(Form* form, int row) { return frameRowLabels(form, row); }
    static std::string status() { return Form::getStatusMessage(); }

    std::unique_ptr<DeviceSimulate> sim;
};
