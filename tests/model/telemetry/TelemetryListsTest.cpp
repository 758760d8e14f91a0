/*
 * Checks the text rows and matching entries that telemetry choosers are built from, and the
 * wording of file and memory sizes. Each chooser test feeds sensors, servo slots or timers into
 * the model, has the lists filled for a set of LIST_ flags, then compares the texts and the
 * entries at the same indexes. Filling appends, so a test that wants fresh rows has to clear both
 * lists first. Device settings and the debug setting outlive a test, so the tests that change them
 * put them back.
 */
#include "base/String.h"
#include "devices/DeviceStruct.h"
#include "model/TimerTelemList.h"
#include "model/telemetry/TelemetryLists.h"
#include "tests/model/telemetry/TelemetryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One chooser's two lists, freed after the test.
class Chooser : public TelemetryTest
{
protected:
    void TearDown() override
    {
        clearLists();
        TelemetryTest::TearDown();
    }

    void clearLists()
    {
        // The fixture owns these strings, so they are deleted while the list still holds their
        // pointers.
        for (String* text : texts)
            delete text;
        texts.clear();
        entries.clear();
    }

    // Returns all rows in the list, earlier calls' included, as copies that stay valid after
    // clearLists().
    std::vector<std::string> fill(unsigned char what)
    {
        appendTelemetry(&model(), texts, entries, what);
        EXPECT_EQ(texts.count(), entries.count());
        std::vector<std::string> result;
        for (String* text : texts)
            result.push_back(text->c_str());
        return result;
    }

    Vector<String*> texts;
    Vector<TimerTelemList> entries;
};

TEST_F(Chooser, SensorParametersCarryTheirSensorsName)
{
    // Parameter 0 gives no row of its own; its label becomes the prefix "Probe: " of the sensor's
    // other rows.
    feed(textFrame(PLAIN_SENSOR, 0, "Probe", ""));
    feed(textFrame(PLAIN_SENSOR, 1, "Voltage", "V"));
    feed(textFrame(PLAIN_SENSOR, 2, "Current", "A"));
    // The literal is split because C is a hex digit and would be read as part of the escape.
    feed(textFrame(OTHER_PLAIN_SENSOR, 1, "Temp", "\xDF" "C"));
    feed(textFrame(OTHER_PLAIN_SENSOR, 2, "Date", ""));
    // Type 5 keeps this row out until LIST_DATE_AND_GPS is asked for.
    item(OTHER_PLAIN_SENSOR, 2)->dataType = 5;

    const std::vector<std::string> expected = {"Probe: Voltage [V]", "Probe: Current [A]", "Temp [\xC2\xB0" "C]"};
    EXPECT_EQ(fill(LIST_SENSORS), expected);
    EXPECT_EQ(entries[0].kind, DISPLAYED_TELEMETRY);
    EXPECT_EQ(entries[0].itemId, static_cast<int>(PLAIN_SENSOR));
    EXPECT_EQ(entries[1].param, 2);
    EXPECT_EQ(entries[2].itemId, static_cast<int>(OTHER_PLAIN_SENSOR));

    // The lists were not cleared: three old rows, then four new ones.
    const std::vector<std::string> withDates = {"Probe: Voltage [V]", "Probe: Current [A]", "Temp [\xC2\xB0" "C]",
                                                "Probe: Voltage [V]", "Probe: Current [A]", "Temp [\xC2\xB0" "C]",
                                                "Date []"};
    EXPECT_EQ(fill(LIST_SENSORS | LIST_DATE_AND_GPS), withDates);
}

TEST_F(Chooser, DisplayUnitsAndServoSlots)
{
    feed(textFrame(PLAIN_SENSOR, 1, "Height", "m"));
    item(PLAIN_SENSOR, 1)->unitIndex = 2;
    OXNParam slot(0x44332211, 3, 0);
    std::strcpy(slot.label, "Temp");
    std::strcpy(slot.unit, "\xDF" "C");
    // Slot index 6 comes back as entry parameter 7, counted from one.
    model().setOXNTelemetryParam(6, slot);
    deviceSettings.reset(true);

    // No device has the slot's id yet, so dots stand for its name; the servo row keeps the raw
    // degree byte.
    const std::vector<std::string> expected = {"Height [ft.]", " ... Pin 3: Temp [\xDF" "C]"};
    EXPECT_EQ(fill(LIST_SENSORS | LIST_SERVO_TELEMETRY | LIST_DISPLAY_UNITS), expected);
    EXPECT_EQ(entries[1].kind, DISPLAYED_BUILT_IN);
    EXPECT_EQ(entries[1].itemId, 14);
    EXPECT_EQ(entries[1].param, 7);

    ASSERT_EQ(deviceSettings.addDevice(0x44332211, 0, 1, 0, 0, 0, 0, "Servo", 0, 0, 0), 0);
    clearLists();
    EXPECT_EQ(fill(LIST_SERVO_TELEMETRY), std::vector<std::string>{"Servo Pin 3: Temp [\xDF" "C]"});
    deviceSettings.reset(true);
}

TEST_F(Chooser, EmptyChoiceBuiltInItemsAndTimers)
{
    model().timers.clear();
    Timer timer;
    model().addTimer(timer);
    timer.label.assign("Motor");
    // The same object is added twice; the first row still reads "Timer: ...", so the later label
    // does not reach it.
    model().addTimer(timer);

    const unsigned char debug = config.getDebug();
    config.debug = 0;
    const std::vector<std::string> texts = fill(LIST_EMPTY | LIST_BUILT_IN | LIST_TIMERS);
    const std::vector<std::string> expected = {"...",        "Flight Modes", "Voltage Rx", "Tx Battery",
                                               "Antenna",    "Antenna 900MHz", "User Name", "Velabox",
                                               "Model Time", "Trim",         "Model image", "Timer: ...",
                                               "Timer: Motor"};
    EXPECT_EQ(texts, expected);
    const int codes[] = {0, 1, 4, 9, 2, 13, 5, 7, 10, 8, 11, model().timers[0].id, model().timers[1].id};
    for (unsigned int i = 0; i < entries.count(); ++i)
        EXPECT_EQ(entries[i].itemId, codes[i]) << i;
    EXPECT_EQ(entries[0].kind, DISPLAYED_EMPTY);
    EXPECT_EQ(entries[1].kind, DISPLAYED_BUILT_IN);
    EXPECT_EQ(entries[12].kind, DISPLAYED_TIMER);

    // Debug adds "Memory" as the last built-in row.
    config.debug = 1;
    clearLists();
    EXPECT_EQ(fill(LIST_BUILT_IN).back(), "Memory");
    EXPECT_EQ(entries[entries.count() - 1].itemId, 6);
    config.debug = debug;
    EXPECT_EQ(modelEditing, 0);
}

TEST(FileSizes, KilobytesAndMegabytes)
{
    // The figures fit a KB of 1020 bytes: 996352 / 1020 = 976.8. One byte more switches to MB.
    const std::pair<int, const char*> cases[] = {
        {996352, "976.8KB"}, {996353, "1.0MB"}, {1024, "1.0KB"}, {0, "0.0KB"},
        {8388608, "8.0MB"},  {2147483647, "2056.0MB"},
    };
    for (const auto& c : cases) {
        String text;
        appendFileSize(text, c.first);
        EXPECT_STREQ(text.c_str(), c.second) << c.first;
    }

    // The old text must vanish, as filling replaces it.
    String ram("old");
    fillIntRam(ram, "Int: ");
    EXPECT_STREQ(ram.c_str(), "Int: N/A");
    fillExtRam(ram, "Ext: ");
    const std::string ext = ram.c_str();
    EXPECT_EQ(ext.rfind("Ext: ", 0), 0u);
    EXPECT_NE(ext.find(" / 8.0MB"), std::string::npos) << ext;
}

} // namespace
