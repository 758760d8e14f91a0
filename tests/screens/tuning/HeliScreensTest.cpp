/*
 * Drives the helicopter tuning screens on a simulated radio. Each screen test fills config.model
 * first, opens a form on it, then acts through key taps, widget callbacks or value changes, and
 * finally checks the model, the widgets, the drawn pixels or the form on top. Direct changes to
 * model and widgets go through onFirmware. The model and the device table are reached globally, so
 * a test has to set whatever state it depends on.
 */
#include "base/FileHelpers.h"
#include "devices/DeviceStruct.h"
#include "graphics/Images.h"
#include "screens/devices/FormDeviceEdit.h"
#include "screens/devices/FormDevices.h"
#include "screens/tuning/FormFlightMode.h"
#include "screens/tuning/FormGovernor.h"
#include "screens/tuning/FormGyro2.h"
#include "screens/tuning/FormWizard.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Link.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Zero-based index, as the harness inputs take it. The switch in heli() gets this plus one, 6, and
// both must mean the same control or the governor's position would not follow the simulated input.
constexpr int cGOVERNOR_CONTROL = 5;

class HeliScreens : public TuningFixture
{
protected:
    void SetUp() override
    {
        // The menu state is reset before the base fixture starts and again in TearDown, so a test
        // neither inherits a menu state nor leaves one behind.
        TResetMenu();
        TuningFixture::SetUp();
    }
    void TearDown() override { TResetMenu(); }

    // A helicopter with a governor on control slot 5 and gyro 1, in two flight modes.
    void heli()
    {
        buildModel([](Model& m) {
            m.modelType = MODEL_HELI;
            m.heliFlags = Model::HELI_GOVERNOR;
            addFunction(m, FUNC_THROTTLE, "Throttle");
            addFunction(m, FUNC_GYRO, "Gyro");
            addFunction(m, FUNC_GOVERNOR, "Gov");
            // Index 2 is the governor because it is added third; a function added before it would
            // move the switch to the wrong one.
            m.functions[2].input.loadSwitch(cGOVERNOR_CONTROL + 1, -1, false, true, true, false, 0, false);
            // The second flight mode lets the tests tell a change to one mode from a change to
            // both.
            addMode(m, "Autorot.");
        });
    }
    // Returns the row texts in display order, without trailing spaces. The cast is unchecked, so
    // this is only for forms whose components are all LinkSmall.
    std::vector<std::string> rows(Form* form)
    {
        std::vector<std::string> out;
        Frame* frame = form->getComponent();
        for (int i = 0; i < frame->getComponentsCount(); ++i)
        {
            std::string text = static_cast<LinkSmall*>(frame->getComponent(i))->text.c_str();
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            out.push_back(text);
        }
        return out;
    }
    // Needs a model from heli(), since the governor's index is looked up and used without a check.
    // With the control in position 2, the value is at point 2 and the range at point 5.
    short governorPoint(int mode, int point)
    {
        const int index = config.model.getFunctionIndexById(FUNC_GOVERNOR);
        return config.model.flightModes[mode].specs[static_cast<unsigned>(index)].curveY[point];
    }
};

TEST(GovernorValues, ShownPercentAndStoredPointConvert)
{
    // The value pairs fit stored = 2 * shown - 100, so 110 gives 120 and -10 gives -120; the range
    // pairs fit stored = 2 * shown.
    EXPECT_EQ(FormGovernor::storedValue(110), 120);
    EXPECT_EQ(FormGovernor::storedValue(-10), -120);
    EXPECT_EQ(FormGovernor::storedRange(-50), -100);
    // (-119 + 100) / 2 is -9.5 and is cut to -9. An odd stored value therefore does not survive a
    // round trip: -9 would be stored as -118.
    EXPECT_EQ(FormGovernor::shownValue(-119), -9) << "toward zero";
    EXPECT_EQ(FormGovernor::shownRange(-99), -49);
    // -1500 still counts as the middle position, and one step further out is position 0.
    EXPECT_EQ(FormGyro2::positionOf(-1500), 1);
    EXPECT_EQ(FormGyro2::positionOf(-1501), 0);
    EXPECT_EQ(FormGyro2::positionOf(1501), 2);
}

TEST_F(HeliScreens, GovernorWritesThePositionOfItsControlByKeys)
{
    heli();
    // 4000 lies well beyond 1501, which already counts as position 2.
    harness.inputs().set(cGOVERNOR_CONTROL, 4000);
    onFirmware([] { config.model.heliFlags &= static_cast<uint8_t>(~Model::HELI_GLOBAL_GOVERNOR); });
    FormGovernor* screen = open(new FormGovernor());
    ASSERT_NE(screen, nullptr);
    harness.step(6);
    ASSERT_EQ(screen->position, 2);
    EXPECT_EQ(screen->global->image, &Images::Single);
    onFirmware([screen] { screen->getComponent()->setFocus(true, 2); });
    tap(KEY_ENTER);
    tap(KEY_ENTER);
    tap(KEY_UP, 10);
    tap(KEY_ENTER);
    EXPECT_EQ(governorPoint(0, 2), 120) << "100 % + 10 steps = 110 % stored as 120";
    EXPECT_EQ(governorPoint(1, 2), 100) << "single: the other mode keeps its value";

    // The scope changes while the screen is open. The modes hold 120 and 100 at this point, so
    // finding -120 in both shows that each was written.
    onFirmware([] { config.model.heliFlags |= Model::HELI_GLOBAL_GOVERNOR; });
    change(screen->value, static_cast<short>(-10));
    change(screen->range, static_cast<short>(-50));
    for (int mode = 0; mode < 2; ++mode) {
        EXPECT_EQ(governorPoint(mode, 2), -120) << mode;
        EXPECT_EQ(governorPoint(mode, 5), -100) << mode;
    }
}

// The divider between the governor's values and its tuning passes clear of the heading row's
// texts, as on the gyro screen.
TEST_F(HeliScreens, GovernorDividerCrossesNoHeadingText)
{
    heli();
    FormGovernor* screen = open(new FormGovernor());
    ASSERT_NE(screen, nullptr);
    harness.step(6);
    Frame* frame = screen->getComponent();
    // The line at x 130 of the frame's inner view, below the 32 px title.
    const int line = frame->padding + 130;
    const int rowTop = 32 + frame->padding + frame->getComponentsTop(1);
    const QImage shot = harness.frame();
    int beside = 0;
    // Every pixel of the divider must be dark over the heading row's height, while a dark pixel
    // directly left or right of it means a text touches it. Each such row adds one to the count,
    // which must stay zero.
    for (int y = rowTop; y < rowTop + frame->getComponent(1)->getHeight(); ++y) {
        EXPECT_LT(qGray(shot.pixel(line, y)), 128) << "the divider at y " << y;
        beside += qGray(shot.pixel(line - 1, y)) < 128 || qGray(shot.pixel(line + 1, y)) < 128;
    }
    EXPECT_EQ(beside, 0) << "text drawn against the divider";
}

TEST_F(HeliScreens, GoingGlobalCopiesTheSixPointsAndThreeSwitches)
{
    heli();
    onFirmware([] {
        Model& m = config.model;
        m.heliFlags &= static_cast<uint8_t>(~Model::HELI_GLOBAL_GYRO);
        const int gyro = m.getFunctionIndexById(FUNC_GYRO);
        // The points become 10 to 15, all different, so a skipped or swapped point would show up
        // in the other mode.
        for (int p = 0; p < 6; ++p)
            m.flightModes[0].specs[static_cast<unsigned>(gyro)].curveY[p] = static_cast<signed char>(10 + p);
        m.flightModes[0].gyroSwitches[2].loadSwitch(3, -1, false, true, true, false, 0, false);
        // A marker in the target mode: it would be lost if the whole mode were copied instead of
        // the gyro's points and switches.
        m.flightModes[1].delay = 33;
    });
    FormGyro2* screen = open(new FormGyro2());
    ASSERT_TRUE(screen->gyros[0].shown);
    EXPECT_FALSE(screen->gyros[1].shown);
    Buttonbox* scope = screen->gyros[0].scope;
    EXPECT_EQ(scope->image, &Images::Single);
    onFirmware([scope] {
        scope->selected = true;
        scope->callback(scope->context, scope);
    });
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    // Key 1 answers no and key 5, further down, answers yes.
    tap(KEY_1);
    EXPECT_EQ(scope->image, &Images::Single) << "no leaves the flag";
    EXPECT_FALSE(config.model.heliFlags & Model::HELI_GLOBAL_GYRO);
    onFirmware([scope] {
        scope->selected = true;
        scope->callback(scope->context, scope);
    });
    tap(KEY_5);
    EXPECT_TRUE(config.model.heliFlags & Model::HELI_GLOBAL_GYRO);
    const int gyro = config.model.getFunctionIndexById(FUNC_GYRO);
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(config.model.flightModes[1].specs[static_cast<unsigned>(gyro)].curveY[p], 10 + p) << p;
    EXPECT_EQ(config.model.flightModes[1].gyroSwitches[2].id, 3);
    EXPECT_EQ(config.model.flightModes[1].delay, 33) << "nothing else is copied";
}

TEST_F(HeliScreens, MenuRowsFollowSwashAndSpirit)
{
    struct Case
    {
        uint32_t swash;
        uint8_t heliValue;
        const char* first;
        size_t count;
    };
    // Six rows with swash mixing and no governor; the mechanical swash has no swash row.
    const Case cases[] = {{0, 0, "Swash Mix", 6}, {0, 1, "Spirit", 6}, {2, 0, "Flight Modes", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        buildModel([c](Model& m) {
            m.modelType = MODEL_HELI;
            m.swashType = c.swash;
            m.heli = c.heliValue;
        });
        FormWizard* menu = open(new FormWizard());
        ASSERT_NE(menu, nullptr);
        std::vector<std::string> shown = rows(menu);
        EXPECT_EQ(shown.size(), c.count);
        EXPECT_EQ(shown.front(), c.first);
        EXPECT_EQ(shown.back(), "Gyro Settings");
        // Closes this menu before the next case rebuilds the model.
        tap(KEY_ESC);
    }
    buildModel([](Model& m) { m.modelType = MODEL_AERO; });
    // This form closes itself during opening, so no pointer to it is kept and only the top form is
    // examined.
    harness.open(new FormWizard());
    EXPECT_EQ(dynamic_cast<FormWizard*>(top()), nullptr) << "no helicopter: closed at once";
}

TEST_F(HeliScreens, FlightModeQuestionAppendsIdleModesOncePerOpening)
{
    heli();
    onFirmware([] { config.model.flightModes[0].label.assign("Default"); });
    FormWizard* menu = open(new FormWizard());
    // Row 1 is the flight mode row here, as the swash row takes row 0.
    onFirmware([menu] { menu->getComponent()->setFocus(true, 1); });
    tap(KEY_ENTER);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    ASSERT_NE(dynamic_cast<FormFlightMode*>(top()), nullptr);
    tap(KEY_ESC);
    ASSERT_EQ(config.model.flightModeCount, 5);
    const char* expected[] = {"Default", "Autorot.", "Idle 3", "Idle 2", "Idle 1"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(config.model.flightModes[i].label.c_str(), expected[i]) << i;
    EXPECT_EQ(config.model.flightModes[4].delay, 0);
    EXPECT_FALSE(config.model.flightModes[4].modeSwitch.isAssigned());

    // Going back to two modes under the same open menu restores the condition that led to the
    // question. The menu must now go straight to the flight modes and append nothing.
    onFirmware([] { config.model.flightModeCount = 2; });
    tap(KEY_ENTER);
    EXPECT_NE(dynamic_cast<FormFlightMode*>(top()), nullptr) << "asked once per opening";
    tap(KEY_ESC);
    EXPECT_EQ(config.model.flightModeCount, 2);
}

TEST_F(HeliScreens, SpiritRowOpensTheDeviceOnlyForAFileInsideTheDevicesFolder)
{
    struct Case
    {
        const char* name;
        bool edit;
    };
    // The last name resolves to "Devices/x.jsn" only through a ".." element.
    const Case cases[] = {{"spirit pro", true}, {"Spirit2", false}, {"SPIRIT/../x", false}};
    const std::string devices = harness.dataDir().path() + "/Devices";
    // The SPIRIT folder must exist for "SPIRIT/../x" to resolve to the real x.jsn. The refusal is
    // then due to the form of the name and not to a missing file.
    std::filesystem::create_directories(devices + "/SPIRIT");
    std::ofstream(devices + "/spirit pro.jsn") << "[]";
    std::ofstream(devices + "/x.jsn") << "[]";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildModel([](Model& m) {
            m.modelType = MODEL_HELI;
            m.heli = 1;
        });
        onFirmware([c] {
            DeviceStruct* table = Model::getDeviceStruct();
            // Leaves the device of the current case as the only one in the table, so the row
            // cannot pick one from an earlier case.
            table->devices.clear();
            Device device;
            device.id = 77;
            // Active, so the editor stays open.
            device.state = 1;
            std::strncpy(device.name, c.name, sizeof device.name - 1);
            table->devices.append(device);
        });
        FormWizard* menu = open(new FormWizard());
        // With heli set to 1 the Spirit row comes first.
        onFirmware([menu] { menu->getComponent()->setFocus(true, 0); });
        tap(KEY_ENTER);
        EXPECT_EQ(dynamic_cast<FormDeviceEdit*>(top()) != nullptr, c.edit);
        EXPECT_EQ(dynamic_cast<FormDevices*>(top()) != nullptr, !c.edit);
        // The first ESC leaves the device screen, the second the menu.
        tap(KEY_ESC);
        tap(KEY_ESC);
    }
    // The table is reached through a static call and not owned by the fixture, so the test device
    // is removed before other tests run.
    onFirmware([] { Model::getDeviceStruct()->devices.clear(); });
}

} // namespace
