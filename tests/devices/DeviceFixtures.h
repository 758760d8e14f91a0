/*
 * Gives the device description tests their common ground: fixture texts, device records, small
 * generated descriptions and a test class that sets up the data folder. DeviceDescTest copies the
 * fixtures and switches the global config to English before a test body runs, and puts the
 * language back afterwards. Loading a description is left to the test; the helpers that read items
 * or parameters work on what settings holds by then.
 */
#pragma once

// The committed device description fixtures, copied into a temporary data folder.

#include "devices/DeviceSettings.h"
#include "devices/DeviceStruct.h"
#include "settings/Config.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

// A missing fixture gives an empty string, not an error, so a wrong name shows up only later, as
// an empty description.
inline std::string fixtureText(const std::string& name)
{
    std::ifstream in(std::string(VELA_SOURCE_DIR) + "/tests/devices/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline Device makeDevice(const char* name, uint16_t hw, uint8_t protocol = 1, uint8_t verH = 1, uint8_t verL = 2)
{
    Device device;
    device.id = 0x1234;
    // Copies at most one byte less than the field holds: a longer name is cut and the last byte is
    // not touched.
    std::strncpy(device.name, name, sizeof device.name - 1);
    device.hw = hw;
    device.protocol = protocol;
    device.verH = verH;
    device.verL = verL;
    return device;
}

const uint16_t cHW_K4 = 0x06A1;
const uint16_t cHW_TORN = 0x0675;

// A data folder holding the fixtures under ./Devices, the transmitter set to English.
class DeviceDescTest : public ::testing::Test
{
protected:
    TempDataDir dir;
    FakeClock clock;
    std::unique_ptr<DeviceSettings> settings = std::make_unique<DeviceSettings>();
    Device k4 = makeDevice("K4 QV", cHW_K4);
    char savedLanguage[4] = {};

    void SetUp() override
    {
        std::memcpy(savedLanguage, config.language, sizeof savedLanguage);
        setLanguage("en");
        for (const char* name : {"Devices.jsn", "K4 QV.jsn", "K4QVwiz.jsn", "K4QVdef.jsn"})
            dir.write(std::string("Devices/") + name, fixtureText(name));
    }
    void TearDown() override { std::memcpy(config.language, savedLanguage, sizeof savedLanguage); }

    static void setLanguage(const char* code)
    {
        // Clearing first matters, since strncpy with a count of 2 adds no terminator after a
        // two-letter code.
        std::memset(config.language, 0, sizeof config.language);
        std::strncpy(config.language, code, 2);
    }

    // The item texts of the loaded page, joined by '|'.
    std::string itemTexts()
    {
        std::string out;
        // The index runs until getGuiParam returns null. Items "A" and "B" give "A|B"; no items
        // give an empty string.
        for (int i = 0; GuiParam* item = settings->getGuiParam(i); ++i)
            out += (i ? "|" : "") + std::string(item->text.c_str());
        return out;
    }

    // Sets a parameter's value and marks it valid.
    void setParam(unsigned short id, int value)
    {
        DeviceParam* param = settings->getParamById(id);
        // A failing ASSERT leaves only this helper; the calling test goes on with the parameter
        // unset.
        ASSERT_NE(param, nullptr);
        param->storeValue(value);
        param->flags |= DeviceParam::FLAG_VALID;
    }

    GuiParam* itemWithText(const char* text)
    {
        // Returns the first match, or null if no item has the text.
        for (int i = 0; GuiParam* item = settings->getGuiParam(i); ++i)
            if (item->text == text)
                return item;
        return nullptr;
    }
};

// A one-page description for the given hardware with the given "Params" rows.
inline std::string describe(const std::string& hw, const std::string& paramRows, const std::string& pageItems = "")
{
    // The arguments are pasted in as they are, so they must already be valid JSON: rows separated
    // by commas, without the outer brackets.
    return "[{\"Type\":\"Params\",\"HW\":" + hw + ",\"Protocol\":1,\"Data\":[" + paramRows +
           "]},\n{\"Type\":\"Page\",\"HW\":" + hw + ",\"Protocol\":1,\"pageId\":1,\"Data\":[" +
           (pageItems.empty() ? "{\"itemType\":\"label\",\"text\":\"x\"}" : pageItems) + "]}]";
}
