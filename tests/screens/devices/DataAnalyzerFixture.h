#pragma once

#include "model/Model.h"
#include "screens/devices/FormDataAnalyzer.h"
#include "settings/Config.h"
#include "tests/screens/support/RowLabels.h"
#include "tests/screens/support/ScreenKeys.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

// A started firmware in a temporary data folder with small telemetry logs written by hand.
class DataAnalyzerFixture : public ScreenKeys
{
protected:
    void SetUp() override
    {
        std::strcpy(config.language, "en");
        config.lockCode = -1;
        ScreenKeys::SetUp();
    }
    void TearDown() override
    {
        config.lockCode = -1;
        powerFormDisabled = false;
    }

    // Opens a screen on the firmware thread, as a menu does.
    template <typename T> T* openScreen(std::function<Form*()> make)
    {
        harness.runOnFirmware([make] { FormManager::instance(nullptr)->addForm(make(), true); });
        return dynamic_cast<T*>(harness.manager()->getActiveForm());
    }
    FormDataAnalyzer* openAnalyzer()
    {
        return openScreen<FormDataAnalyzer>([] { return FormDataAnalyzer::instance(nullptr); });
    }

    // A description row: "000000000;<id as two halves>;param;label;unit".
    static std::string describe(unsigned id, int param, const char* label, const char* unit = "")
    {
        char row[128];
        std::snprintf(row, sizeof row, "000000000;%05u%05u;%d;%s;%s\n", id & 0xFFFF, id >> 16, param, label, unit);
        return row;
    }
    // A data row of one value group.
    static std::string sample(unsigned time, unsigned id, int param, int value, int decimals = 0, int type = 1)
    {
        char row[128];
        std::snprintf(row, sizeof row, "%09u;%05u%05u;%d;%d;%d;%u\n", time, id & 0xFFFF, id >> 16, param, type,
                      decimals, static_cast<unsigned>(value));
        return row;
    }
    static std::string event(unsigned time, const char* text)
    {
        char row[128];
        std::snprintf(row, sizeof row, "%09u;0;15;16;0;%s\n", time, text);
        return row;
    }
    // A log of model `name` with device 0x20007 ("Vario": altitude in m, speed in m/s).
    static std::string varioLog(const char* name)
    {
        std::string log = std::string("# ") + name + "\n";
        log += describe(0x20007, 0, "Vario");
        log += describe(0x20007, 1, "Altitude", "m");
        log += describe(0x20007, 2, "Speed", "m/s");
        for (unsigned t = 1; t <= 40; ++t) {
            log += sample(t * 1000, 0x20007, 1, static_cast<int>(t * 10));
            log += sample(t * 1000 + 500, 0x20007, 2, static_cast<int>(t));
        }
        return log;
    }

    static std::string rowText(Form* form, int row) { return frameRowLabels(form, row); }
    static std::string status() { return Form::getStatusMessage(); }
};
