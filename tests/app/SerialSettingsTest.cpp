/*
 * Checks how the serial settings travel between the persistent store, SerialParameters and the two
 * widgets that show or choose a port. Values are written to the store before an object is built,
 * or read back through a newly opened store after it has acted. The widgets find the settings
 * through the living DeviceSimulate, so the tests create one before choosing a port. The store is
 * shared by all tests here and is emptied before and after each.
 */
#include "app/DeviceSimulate.h"
#include "app/SerialComboBox.h"
#include "app/SerialMonitor.h"
#include "app/SerialParameters.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSerialPortInfo>
#include <QSettings>

#include <memory>

namespace {

// The store opened anew, as the code under test does.
std::unique_ptr<QSettings> store()
{
    // QSettings objects with the same names share their values within a process, so a write
    // through one is visible through the next.
    return std::make_unique<QSettings>("VELA model", QCoreApplication::applicationName());
}

// Each test starts with an empty store.
class SerialSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing beforehand as well covers values left by an earlier run that never reached
        // TearDown.
        store()->clear();
        store()->sync();
    }
    void TearDown() override
    {
        store()->clear();
        store()->sync();
    }

    TempDataDir dir;
};

TEST_F(SerialSettingsTest, FirstStartWritesTheDefaultsButNoPort)
{
    SerialParameters parameters;
    EXPECT_FALSE(parameters.simEnabled());
    EXPECT_EQ(parameters.simPortRx(), 49000);
    EXPECT_EQ(parameters.simPortTx(), 49003);
    EXPECT_EQ(parameters.simAddress(), "127.0.0.1");
    EXPECT_TRUE(parameters.portName().isEmpty());
    const std::unique_ptr<QSettings> settings = store();
    EXPECT_EQ(settings->value("Serial/sim").toBool(), false);
    EXPECT_EQ(settings->value("Serial/simPortRx").toInt(), 49000);
    EXPECT_EQ(settings->value("Serial/simPortTx").toInt(), 49003);
    EXPECT_EQ(settings->value("Serial/simAddr").toString(), "127.0.0.1");
    // The key has to be absent, not merely empty; choosing "None" later does leave an empty one.
    EXPECT_FALSE(settings->contains("Serial/port"));
}

TEST_F(SerialSettingsTest, StoredValuesAreUsed)
{
    std::unique_ptr<QSettings> settings = store();
    settings->setValue("Serial/port", "ttyUSB3");
    settings->setValue("Serial/sim", true);
    settings->setValue("Serial/simPortRx", 50000);
    // 70000 is above 65535, the highest port number, so the default 49003 is expected in its
    // place, while 50000 is taken as stored.
    settings->setValue("Serial/simPortTx", "70000");
    settings->setValue("Serial/simAddr", "127.0.0.5");
    settings->sync();
    SerialParameters parameters;
    EXPECT_EQ(parameters.portName(), "ttyUSB3");
    EXPECT_TRUE(parameters.simEnabled());
    EXPECT_EQ(parameters.simPortRx(), 50000);
    EXPECT_EQ(parameters.simPortTx(), 49003) << "no port number";
    EXPECT_EQ(parameters.simAddress(), "127.0.0.5");
}

TEST_F(SerialSettingsTest, ChoicesInTheBoxReachTheStore)
{
    DeviceSimulate sim;
    SerialComboBox box;
    box.addItem("ttyS7", "ttyS7");
    // The new entry is the last one, however many ports the machine has already put in the list.
    box.setCurrentIndex(box.count() - 1);
    box.setSerialPort();
    EXPECT_EQ(sim.settings()->portName(), "ttyS7");
    EXPECT_EQ(store()->value("Serial/port").toString(), "ttyS7");

    // The configured port chosen again writes nothing.
    store()->setValue("Serial/port", "untouched");
    store()->sync();
    box.setSerialPort();
    EXPECT_EQ(store()->value("Serial/port").toString(), "untouched");

    // Entry 0 is "None". Choosing it keeps the key with an empty value.
    box.setCurrentIndex(0);
    box.setSerialPort();
    EXPECT_TRUE(sim.settings()->portName().isEmpty());
    EXPECT_TRUE(store()->contains("Serial/port"));
    EXPECT_TRUE(store()->value("Serial/port").toString().isEmpty());
}

TEST_F(SerialSettingsTest, OpeningTheListReadsThePortsAgain)
{
    DeviceSimulate sim;
    SerialComboBox box;
    box.addItem("gone", "gone");
    box.showPopup();
    // One entry for "None" plus the ports present now, so the check also holds on a machine
    // without any.
    EXPECT_EQ(box.count(), 1 + QSerialPortInfo::availablePorts().size());
    EXPECT_EQ(box.findText("gone"), -1);
    EXPECT_EQ(box.itemText(0), "None");
    box.hidePopup();
}

TEST_F(SerialSettingsTest, MonitorShowsNoneWhileNoPortIsOpen)
{
    // Built before any DeviceSimulate exists, so it has no settings to read.
    SerialMonitor withoutLink;
    EXPECT_EQ(withoutLink.comboBox()->count(), 1);
    EXPECT_EQ(withoutLink.comboBox()->currentText(), "None");
    EXPECT_FALSE(withoutLink.showsOpen());
    EXPECT_EQ(withoutLink.comboBox()->focusPolicy(), Qt::NoFocus);

    DeviceSimulate sim;
    SerialMonitor monitor;
    monitor.comboBox()->addItem("ttyS9", "ttyS9");
    monitor.comboBox()->setCurrentIndex(1);
    monitor.refresh();
    EXPECT_EQ(monitor.comboBox()->currentIndex(), 0);
    EXPECT_FALSE(monitor.showsOpen());
    // Selecting from code is not the user's choice.
    EXPECT_FALSE(store()->contains("Serial/port"));
}

TEST_F(SerialSettingsTest, SettingsOutliveTheDeviceLinkForTheirHolder)
{
    std::shared_ptr<SerialParameters> held;
    {
        DeviceSimulate sim;
        held = DeviceSimulate::sharedSettings();
        ASSERT_EQ(held.get(), sim.settings());
        // Sets the flag without opening a port, so that the settings still claim to be open once
        // the link is gone.
        sim.settings()->setOpenStatus(true);
    }
    EXPECT_EQ(DeviceSimulate::sharedSettings(), nullptr);
    EXPECT_EQ(DeviceSimulate::INSTANCE.load(), nullptr);
    EXPECT_TRUE(held->isOpen());
    // The held settings still say open, yet the monitor must not: it goes by the current link, and
    // there is none.
    SerialMonitor monitor;
    monitor.refresh();
    EXPECT_FALSE(monitor.showsOpen());
}

} // namespace
