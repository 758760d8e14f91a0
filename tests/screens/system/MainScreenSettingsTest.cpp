/*
 * Checks the form that chooses what the main screen shows and which switches page through it. The
 * tests prepare the shared global model on the firmware side, open the form, then read its lists
 * and boxes directly. The chosen item is stored as the triple clockId, clockParam and clockType,
 * and it has to be written before the form opens, because the selection is checked right after
 * opening. The last test also sends the result through a save and a load.
 */
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/file/ModelList.h"
#include "screens/system/FormMainScreenSettings.h"
#include "settings/Config.h"
#include "tests/screens/support/ScreenKeys.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/TelemetrySelectBox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t cSENSOR = 0x1234;
constexpr int cSTICK_SLOT = 4;

std::string switchText(const SwitchItem& item)
{
    char text[SwitchItem::cTEXT_SIZE];
    item.toText(text, sizeof text);
    return text;
}

class MainScreenSettings : public ScreenKeys
{
protected:
    void SetUp() override
    {
        ScreenKeys::SetUp();
        harness.runOnFirmware([] {
            Model::startEditing();
            config.model.telemetry.clear();
            // Params 0, 1 and 2 become Gps, Speed and Alt of one sensor. The tests expect Speed as
            // the first sensor row and Alt directly after it, so Gps must not be offered.
            for (uint8_t param : {0, 1, 2}) {
                Telemetry item(cSENSOR, param);
                std::strncpy(item.label, param == 0 ? "Gps" : param == 1 ? "Speed" : "Alt", sizeof item.label - 1);
                config.model.telemetry.append(item);
            }
            config.model.telemetry.sort();
            config.model.state = 4;
            config.model.finishEditing(false);
            // Cleared last, so that a nonzero value later in a test comes from the form and not
            // from this setup.
            config.model.modified = 0;
        });
    }
    void TearDown() override
    {
        harness.runOnFirmware([] {
            // The config outlives the test; a debug flag left on would add a row to the list in
            // the next one.
            config.setDebug(0);
            Model::startEditing();
            config.model.telemetry.clear();
            config.model.finishEditing(false);
        });
        harness.inputs().set(cSTICK_SLOT, 0);
    }
    void setClockItem(uint32_t id, uint8_t param, uint8_t type)
    {
        harness.runOnFirmware([=] {
            Model::startEditing();
            config.model.clockId = id;
            config.model.clockParam = param;
            config.model.clockType = type;
            config.model.finishEditing(false);
            config.model.modified = 0;
        });
    }
    FormMainScreenSettings* openScreen()
    {
        auto* form = new FormMainScreenSettings();
        harness.open(form);
        return form;
    }
    static std::vector<std::string> names(const FormMainScreenSettings* form)
    {
        std::vector<std::string> out;
        // A null name becomes an empty string instead of being skipped, which keeps positions
        // equal to those in the form's items.
        for (const String* name : form->names)
            out.push_back(name ? name->c_str() : "");
        return out;
    }
    // Gives the list position of the first telemetry row, or -1 when there is none.
    static int firstSensor(const FormMainScreenSettings* form)
    {
        for (unsigned int i = 0; i < form->items.count(); ++i) {
            if (form->items[i].getType() == DISPLAYED_TELEMETRY)
                return static_cast<int>(i);
        }
        return -1;
    }
};

TEST_F(MainScreenSettings, MemoryIsListedOnlyWithTheDebugFlag)
{
    FormMainScreenSettings* plain = openScreen();
    EXPECT_EQ(std::string(plain->getTitle()->c_str()), "Main Screen");
    const std::vector<std::string> builtIn = {"Default (display clock)", "Voltage Rx", "Antenna", "Model Time"};
    std::vector<std::string> shown = names(plain);
    // Four built-in rows plus Speed and Alt make at least six; the iterator range below also needs
    // four elements to exist.
    ASSERT_GE(shown.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4), builtIn);
    EXPECT_EQ(firstSensor(plain), 4);
    EXPECT_EQ(plain->items[4].itemId, static_cast<int>(cSENSOR));
    EXPECT_EQ(plain->items[4].param, 1);
    tap(KEY_ESC);

    harness.runOnFirmware([] { config.setDebug(1); });
    FormMainScreenSettings* debug = openScreen();
    shown = names(debug);
    EXPECT_EQ(shown[4], "Memory");
    EXPECT_EQ(debug->items[4].getType(), DISPLAYED_BUILT_IN);
    EXPECT_EQ(debug->items[4].param, 6);
    // Memory takes position 4 and pushes the first sensor from 4 to 5.
    EXPECT_EQ(firstSensor(debug), 5);
    EXPECT_EQ(debug->items.count(), debug->names.count());
}

TEST_F(MainScreenSettings, StoredItemIsSelectedOrKeptWhenNoLongerListed)
{
    setClockItem(cSENSOR, 2, DISPLAYED_TELEMETRY);
    FormMainScreenSettings* form = openScreen();
    // Alt has param 2 and follows Speed, so with the first sensor at 4 the expected row is 5.
    const int alt = firstSensor(form) + 1;
    EXPECT_EQ(form->itemBox->selectedIndex(), alt);
    tap(KEY_ESC);

    // The fixture stores no param 9. The box must fall back to row 0, while the model keeps the 9
    // until the user picks something.
    setClockItem(cSENSOR, 9, DISPLAYED_TELEMETRY);
    form = openScreen();
    EXPECT_EQ(form->itemBox->selectedIndex(), 0);
    EXPECT_STREQ(form->itemBox->shownText(), "Default (display clock)");
    tap(KEY_ESC);
    EXPECT_EQ(config.model.clockParam, 9) << "opening and leaving keeps the stored item";
    EXPECT_EQ(config.model.clockId, cSENSOR);
}

TEST_F(MainScreenSettings, ChangingOneSwitchWritesAllThreeSettings)
{
    // A switch on the control of host slot 5, as the model file keeps it.
    SwitchItem next;
    ASSERT_TRUE(next.fromText("6,0,0,0,1,4000,-1,0"));
    harness.runOnFirmware([&] {
        Model::startEditing();
        config.model.menuRightSwitch = next;
        config.model.finishEditing(false);
    });
    setClockItem(0, 2, DISPLAYED_BUILT_IN);
    FormMainScreenSettings* form = openScreen();
    EXPECT_STREQ(form->itemBox->shownText(), "Antenna");
    EXPECT_EQ(switchText(form->nextPage->item), switchText(next));

    focusRow(form->getComponent(), 0);
    pickSwitch(cSTICK_SLOT);
    ASSERT_TRUE(form->previousPage->item.isAssigned());
    // setClockItem left this at 0, so the switch pick alone must have marked the model.
    EXPECT_NE(config.model.modified, 0);
    tap(KEY_5);

    // Starts at -1 so that a save that never ran cannot pass for the success value 0.
    int saved = -1;
    harness.runOnFirmware([&] { saved = saveAll(); });
    ASSERT_EQ(saved, 0);
    // Loading into a separate model makes the comparisons below read the file's content rather
    // than what is still in memory.
    auto loaded = std::make_unique<Model>(config.getChannels());
    ASSERT_EQ(loaded->load(config.model.fileName, false), 0);
    EXPECT_EQ(switchText(loaded->menuLeftSwitch), switchText(config.model.menuLeftSwitch));
    EXPECT_TRUE(loaded->menuLeftSwitch.isAssigned());
    // The row for the next page and the item box were not touched; their old values must still
    // come back from the file.
    EXPECT_EQ(switchText(loaded->menuRightSwitch), switchText(next));
    EXPECT_EQ(loaded->clockId, 0u);
    EXPECT_EQ(loaded->clockParam, 2);
    EXPECT_EQ(loaded->clockType, DISPLAYED_BUILT_IN);
}

} // namespace
