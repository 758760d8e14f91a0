/*
 * Runs short Lua scripts inside loaded applications and checks what the `system` library returns
 * and what it leaves in the C++ objects behind it. Each test begins with cleared controls,
 * telemetry and devices and two applications, host and other. A script's outcome comes back as one
 * string: "true" followed by its results, or "false" and the error, with "|" between the parts.
 * Many tests prepare the model or device table directly, run a script, and then read either the
 * string or the C++ fields. Globals set by one script stay for the next script of the same
 * application, and several tests depend on that.
 */
#include "base/Crc16.h"
#include "tests/lua/HeldState.h"
#include "devices/DeviceStruct.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"
#include "model/Model.h"
#include "model/SwitchItem.h"
#include "model/Telemetry.h"
#include "settings/Control.h"
#include "tests/lua/LuaAppFixture.h"
#include "tests/support/FakeClock.h"

#include <cstring>
#include <string>

namespace {

// Turns every result into the applications' own text form (floats as "%.7g").
const char* const kText = "local function T(...) local t = table.pack(...) "
                          "for i = 1, t.n do t[i] = tostring(t[i]) end return table.unpack(t, 1, t.n) end\n";

// Two applications are loaded so that ownership can be tested: what host has claimed, other must
// neither take nor change.
class LuaSystemTest : public LuaAppFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, then the shared tables are emptied, and the applications
        // load last so that they start without claims or devices left by an earlier test.
        LuaAppFixture::SetUp();
        Model& model = config.model;
        for (LuaControl& control : model.luaControls)
            control.reset();
        model.resetTelemetry();
        model.telemetry.clear();
        for (OXNParam& slot : model.oxnParams)
            slot.reset();
        Model::getDeviceStruct()->reset(true);
        // A failed load is a fatal failure in SetUp, so googletest skips the test body and idOf()
        // is not asked for an application that never loaded.
        ASSERT_EQ(loadApps({{"host.lua", hostApp("host")}, {"other.lua", hostApp("other")}}, {"host.lua", "other.lua"},
                           apps),
                  0);
    }

    void TearDown() override
    {
        // The device table and the vario mode are put back after the base has finished. The vario
        // test ends with mode 2, which would otherwise carry over.
        LuaAppFixture::TearDown();
        Model::getDeviceStruct()->reset(true);
        config.model.getVario()->mode = 0;
    }

    // Puts the helper T in front of the code, so a script can wrap its results in T(...). T counts
    // with table.pack, so nil results keep their place and show up as "nil". Scripts passed
    // straight to run() have no T.
    std::string text(const std::string& code, const std::string& name = "host") { return run(kText + code, name); }

    // The item behind a global of the running state.
    SwitchItem switchGlobal(const char* name)
    {
        // A missing global or a value of another type makes luaL_testudata return null, and the
        // caller then gets a default SwitchItem. The item is copied before the pop, so the result
        // does not depend on Lua keeping the userdata alive.
        lua_getglobal(heldState(), name);
        const SwitchItem* item = static_cast<const SwitchItem*>(luaL_testudata(heldState(), -1, "SwitchItem"));
        SwitchItem copy = item ? *item : SwitchItem();
        lua_pop(heldState(), 1);
        return copy;
    }

    // The pointer is dereferenced unchecked, so the file must be one that SetUp loaded.
    Lua::AppData& app(const char* file) { return *Lua::getAppById(idOf(file)); }

    // Runs code in the main state, outside any application.
    std::string outside(const std::string& code)
    {
        // The message is copied into a std::string before lua_settop drops it, as its memory
        // belongs to Lua. Both paths empty the whole stack, so nothing may be left there for later
        // use when this is called.
        if (luaL_dostring(heldState(), code.c_str()) == LUA_OK) {
            lua_settop(heldState(), 0);
            return "ok";
        }
        std::string error = lua_tostring(heldState(), -1);
        lua_settop(heldState(), 0);
        return error;
    }

    Vector<LuaAppCfg> apps;
};

TEST_F(LuaSystemTest, LibraryHoldsItsFunctionsAndConstants)
{
    // The loop counts every entry of the `system` table, so adding or removing one changes the 45.
    // math.type shows that KEY_RELEASED is an integer and not a float of the same value.
    EXPECT_EQ(text("local n = 0 for _ in pairs(system) do n = n + 1 end\n"
                   "return n, KEY_RELEASED, math.type(KEY_RELEASED), FONT_MINI, SOUND_TELEMLOSS, HIGHLIGHTED"),
              "true|45|-2147483648|integer|3|11|2");
    // Lua cuts a call to one value unless it is last in the list. The version is therefore one
    // result, while the last call, getDeviceType, supplies both the name and the 1.
    EXPECT_EQ(text("return system.getVersion(), system.getDeviceType()"), "true|5.06|VELA RV-24|1");
}

TEST_F(LuaSystemTest, SwitchItemsFromSourceNames)
{
    struct Case {
        // The argument text, pasted between the parentheses of createSwitch.
        const char* call;
        // Expected mode, assigned and proportional from getSwitchInfo, joined as the script
        // returns them.
        const char* info;
        // Zero or more means a control is expected; -1 makes the loop check the source instead.
        int controlIndex;
        // Counts from zero, so 'L1' gives 0 and 'L24' gives 23. It is -1 for a name that leads
        // nowhere.
        int source;
        // Expected threshold on a scale where 4000 is 1.0: -0.5 gives -2000, and 2 is limited to
        // 4000. A 0 here means the value is not checked.
        int value;
    };
    // The rows cover the edges of name parsing. Case does not matter ('sa', 'ch1'), text after the
    // number is ignored ('L3x' is L3), and numbers out of range give an unassigned item instead of
    // an error. Mode letters come back in a fixed order, so 'SIC' reads 'SCI'.
    const Case cases[] = {
        {"'SA', 'P'", "P|true|true", 8, -1, 0},
        {"'SA', 'PS'", "PS|true|false", 8, -1, 0},
        {"'SA', 'SIC'", "SCI|true|false", 8, -1, 0},
        {"'sa', 's'", "S|true|false", 8, -1, 0},
        {"'SP', 'S'", "S|true|false", 25, -1, 0},
        {"'P3', 'P'", "P|true|true", 3, -1, 0},
        {"'P10', 'S'", "S|true|false", 21, -1, 0},
        {"'P11', 'S'", "S|false|false", -1, -1, 0},
        {"'P12', 'S'", "S|false|false", -1, -1, 0},
        {"'P26', 'S'", "S|false|false", -1, -1, 0},
        {"'L24', 'S'", "S|true|false", -1, 23, 0},
        {"'L3x', 'S'", "S|true|false", -1, 2, 0},
        {"'L25', 'S'", "S|false|false", -1, -1, 0},
        {"'ch1', 'S'", "S|true|false", -1, 90, 0},
        {"'CH0', 'S'", "S|false|false", -1, -1, 0},
        {"'CH9', 'S'", "S|false|false", -1, -1, 0},
        {"'L1', 'P'", "P|true|true", -1, 0, 0},
        {"'SA', 'S', 2", "S|true|false", 8, -1, 4000},
        {"'SA', 'S', -0.5", "S|true|false", 8, -1, -2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // `sw` is a global on purpose: switchGlobal reads it from the state after the script has
        // ended.
        EXPECT_EQ(text(std::string("sw = system.createSwitch(") + c.call +
                       ") local i = system.getSwitchInfo(sw) return i.mode, i.assigned, i.proportional"),
                  std::string("true|") + c.info);
        const SwitchItem item = switchGlobal("sw");
        if (c.controlIndex >= 0) {
            EXPECT_EQ(item.controlIndex, c.controlIndex);
        } else {
            // Items without a control must report isSpecial(), including the unassigned ones whose
            // source is -1.
            EXPECT_EQ(item.source, c.source);
            EXPECT_TRUE(item.isSpecial());
        }
        if (c.value != 0) {
            EXPECT_EQ(item.value, c.value);
        }
    }
    // select('#') tells no result apart from a nil result: nil as argument gives nothing back,
    // while a number raises an error.
    EXPECT_EQ(text("return select('#', system.getSwitchInfo(nil))"), "true|0");
    EXPECT_EQ(run("return system.getSwitchInfo(5)").substr(0, 6), "false|");
}

TEST_F(LuaSystemTest, InputsByNameAndBySwitchItem)
{
    // Pairs of control slot and raw value, where 4000 reads as 1.0, so 400 gives 0.1. P3 reads
    // slot 3 (2000, 0.5) and P4 reads slot 2 (1200, 0.3).
    const short values[][2] = {{0, 400}, {1, 800}, {2, 1200}, {3, 2000}, {8, 4000}, {20, -4000}};
    for (const auto& v : values)
        config.control.getItem(v[0])->value = v[1];
    // servos[0] is written next, so the list must not be empty.
    if (config.model.servos.count() < 3)
        config.model.servos.append(ModelServo());
    config.model.servos[0].lastValue = -2000;
    studentInputs[2] = 1000;
    packetTimeout2 = 0;

    // Nine names give eight numbers; P3 and P4 read the swapped slots.
    EXPECT_EQ(text("return T(system.getInputs('P1', 'P2', 'P3', 'P4', 'SA', 'sa', 'X', 'P9', 'O1'))"),
              "true|0.1|0.2|0.5|0.3|1.0|0.0|0.0|-1.0");
    // O1 is servos[0], -2000 / 4000 = -0.5, and T3 is studentInputs[2], 1000 / 4000 = 0.25. A
    // leading zero ('O01') or a number out of range gives 0.0 and still takes its place in the
    // results.
    EXPECT_EQ(text("return T(system.getInputs('O1', 'O01', 'O99', 'T3', 'T0', 'T33'))"),
              "true|-0.5|0.0|0.0|0.25|0.0|0.0");
    EXPECT_EQ(text("return select('#', system.getInputs())"), "true|0");
    // A nil argument gives a nil result, so later results keep their positions. Names are refused
    // here: only switch items or nil are used with getInputsVal.
    EXPECT_EQ(text("local sw = system.createSwitch('SA', 'P') return T(system.getInputsVal(nil, sw))"),
              "true|nil|1.0");
    EXPECT_EQ(run("return system.getInputsVal('SA')").substr(0, 6), "false|");
    // These inputs are not among the things SetUp clears above, so the test zeroes them itself.
    studentInputs[2] = 0;
    config.model.servos[0].lastValue = 0;
    for (const auto& v : values)
        config.control.getItem(v[0])->value = 0;
}

TEST_F(LuaSystemTest, PropertiesReadAndChangeSettings)
{
    // Values out of range are limited, not refused: 40 becomes 16, -1 becomes 0 and 5000 becomes
    // 1000. An unknown name is ignored when set and gives no result when read.
    EXPECT_EQ(text("system.setProperty('Volume', 40) local a = system.getProperty('Volume')\n"
                   "system.setProperty('Color', -1) local b = system.getProperty('Color')\n"
                   "system.setProperty('Backlight', 5000) local c = system.getProperty('Backlight')\n"
                   "system.setProperty('Nope', 1) return a, b, c, select('#', system.getProperty('Nope'))"),
              "true|16|0|1000|0");
    EXPECT_EQ(config.getVolume(), 16);
    EXPECT_EQ(text("system.setProperty('Volume', 0) return system.getProperty('Volume')"), "true|0");

    config.setTrainerMode(TRAINER_TEACHER_PPM);
    EXPECT_EQ(text("return system.getProperty('WirelessMode')"), "true|Teacher");
    // From DoublePath a script cannot switch to Teacher: the call raises no error and the mode
    // stays. From off, as below, the change to Student is taken.
    config.setTrainerMode(TRAINER_DOUBLE_PATH);
    EXPECT_EQ(text("system.setProperty('WirelessMode', 'Teacher') return system.getProperty('WirelessMode')"),
              "true|DoublePath");
    config.setTrainerMode(TRAINER_OFF);
    EXPECT_EQ(text("system.setProperty('WirelessMode', 'Student') return system.getProperty('WirelessMode')"),
              "true|Student");
    config.setTrainerMode(TRAINER_OFF);
    EXPECT_EQ(run("system.setProperty('Volume', 'loud')").substr(0, 6), "false|");

    testing::internal::CaptureStdout();
    // Two calls but one printed line: 'both' in lower case prints nothing.
    EXPECT_EQ(text("system.setProperty('AudioRedir', 'Both') system.setProperty('AudioRedir', 'both')"), "true");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Lua: Audio redir: Both\n");

    // No instruction limit stored; the ceiling still stops a looping application.
    EXPECT_EQ(text("system.setProperty('CpuLimit', 0) return system.getProperty('CpuLimit')"), "true|0");
    EXPECT_EQ(config.getLuaLimit(), 0);
    run("while true do end");
    EXPECT_EQ(app("host.lua").status, 4);
    // Replaces the 0 stored above, so that the setting does not stay without a limit.
    config.setLuaLimit(1);
}

TEST_F(LuaSystemTest, TimeCounterCountsMilliseconds)
{
    // The fake clock has to exist before the first reading. Time then moves only through
    // advance(), which is what makes the exact differences below possible.
    FakeClock clock;
    ASSERT_EQ(run("first = system.getTimeCounter() return math.type(first)"), "true|integer");
    clock.advance(100);
    EXPECT_EQ(run("return system.getTimeCounter() - first"), "true|100");
    clock.advance(5000);
    // Measured from the same `first`, so both steps add up: 100 + 5000.
    EXPECT_EQ(run("return system.getTimeCounter() - first"), "true|5100");
}

TEST_F(LuaSystemTest, ChecksumContinuesFromAStart)
{
    // The reference value is built byte by byte from a start of 0. The second script call passes
    // the sum of 'hello' as the start for ' world' and must reach the same number. An unknown
    // kind, 'crc32', gives no result.
    unsigned short expected = 0;
    for (const char c : std::string("hello world"))
        updateCrc16(&expected, static_cast<unsigned char>(c));
    EXPECT_EQ(text("return system.crc('hello world'), system.crc(' world', system.crc('hello')),\n"
                   "  select('#', system.crc('hello', 0, 'crc32'))"),
              "true|" + std::to_string(expected) + "|" + std::to_string(expected) + "|0");
}

TEST_F(LuaSystemTest, SensorsWithValuesKindsAndNames)
{
    Model& model = config.model;
    Telemetry alt(5000, 1);
    std::strcpy(alt.label, "Alt");
    std::strcpy(alt.unit, "m");
    // 1234 with two decimals reads as 12.34. It is the only value set, so min and max are equal to
    // it.
    alt.setValue(1, 1234, 2);
    alt.age = 0;
    Telemetry silent(5000, 2);
    // This sensor is never given a value, so it is the one expected to be not valid.
    std::strcpy(silent.label, "Vario");
    Telemetry date(6000, 1);
    // Day, month and year sit in separate bytes, the year counted from 2000: 24 reads as 2024. The
    // time below packs hour, minute and second the same way.
    date.setValue(5, (3 << 16) | (7 << 8) | 24, 1);
    date.age = 0;
    Telemetry time(6000, 2);
    time.setValue(5, (13 << 16) | (45 << 8) | 30, 0);
    time.age = 0;
    Telemetry gps(6000, 3);
    // 0x12345678 is 305419896 in decimal. A position is handed over raw in valGPS, and `value`
    // stays nil.
    gps.setValue(9, 0x12345678, 0);
    gps.age = 0;
    Telemetry name(5000, 0);
    std::strcpy(name.label, "Sensor");
    // Appended in descending order of id and parameter, while getSensors() is expected to list
    // them ascending.
    for (const Telemetry& item : {gps, time, date, silent, alt, name})
        model.telemetry.append(item);
    // This entry is listed as a sensor too, as 14/1, with a name joined from the device's name and
    // the pin: "Servo box Pin3".
    model.oxnParams[0].deviceId = 7000;
    model.oxnParams[0].pin = 3;
    std::strcpy(model.oxnParams[0].label, "Temp");
    DeviceStruct* devices = Model::getDeviceStruct();
    Device unit;
    unit.id = 7000;
    std::strcpy(unit.name, "Servo box");
    devices->devices.append(unit);
    unit.id = 5000;
    std::strcpy(unit.name, "Altimeter");
    devices->devices.append(unit);

    // sensorName is empty here although device 5000 has a name; the list from getSensors() does
    // fill it in.
    EXPECT_EQ(text("local s = system.getSensorByID(5000, 1)\n"
                   "return T(s.label, s.unit, s.decimals, s.value, s.min, s.max, s.valid, s.sensorName)"),
              "true|Alt|m|2|12.34|12.34|12.34|true|");
    // The value-only call leaves out the label, even though this sensor has one. An unknown
    // parameter, as in the next check, gives nil.
    EXPECT_EQ(text("local s = system.getSensorValueByID(5000, 2) return T(s.valid, s.label)"), "true|false|nil");
    EXPECT_EQ(text("return system.getSensorByID(5000, 9)"), "true|nil");
    EXPECT_EQ(text("local d, t, g = system.getSensorByID(6000, 1), system.getSensorByID(6000, 2),\n"
                   "  system.getSensorByID(6000, 3)\n"
                   "return d.valYear, d.valMonth, d.valDay, t.valHour, t.valMin, t.valSec, g.valGPS, g.value"),
              "true|2024|7|3|13|45|30|305419896|nil");
    EXPECT_EQ(text("local out = {} for i, s in ipairs(system.getSensors()) do\n"
                   "  out[i] = s.id .. '/' .. s.param .. '=' .. s.sensorName end\n"
                   "return table.concat(out, ',')"),
              "true|14/1=Servo box Pin3,5000/0=,5000/1=Altimeter,5000/2=Altimeter,6000/1=,6000/2=,6000/3=");
}

TEST_F(LuaSystemTest, DevicesListedAndDescribed)
{
    DeviceStruct* devices = Model::getDeviceStruct();
    Device unit;
    unit.id = 7000;
    std::strcpy(unit.name, "Servo box");
    unit.verH = 2;
    unit.verL = 5;
    unit.hw = 0x0102;
    unit.state = 1;
    devices->devices.append(unit);
    // hw is passed on as one number, 0x0102 = 258, while the version stays in two fields. An
    // unknown device id gives no result at all, not nil.
    EXPECT_EQ(text("local d = system.getDevices()[1] local i = system.getDeviceInfo(7000)\n"
                   "return #system.getDevices(), d.name, d.hw, i.verH, i.verL, i.active,\n"
                   "  select('#', system.getDeviceInfo(8000))"),
              "true|1|Servo box|258|2|5|true|0");
}

TEST_F(LuaSystemTest, DevicesListedInTheTablesOrder)
{
    DeviceStruct* devices = Model::getDeviceStruct();
    Device unit;
    // Neither ascending nor descending, so sorting the list would fail the test. Unlike sensors,
    // devices keep the order of the table.
    const uint32_t ids[] = {9000, 7000, 8000};
    for (uint32_t id : ids) {
        unit.id = id;
        devices->devices.append(unit);
    }
    EXPECT_EQ(text("local out = {} for i, d in ipairs(system.getDevices()) do out[i] = d.id end\n"
                   "return table.concat(out, ',')"),
              "true|9000,7000,8000");
}

TEST_F(LuaSystemTest, ServosFollowTheChannelFlag)
{
    // The cast is needed because ~ works on int and would give a value wider than the flags byte.
    config.model.outputFlags &= static_cast<uint8_t>(~Model::OUTPUT_24_CHANNELS);
    EXPECT_EQ(text("return #system.getServos()"), "true|16");
    config.model.outputFlags |= Model::OUTPUT_24_CHANNELS;
    EXPECT_EQ(text("local s = system.getServos() return #s, math.type(s[24].id), s[24].value"), "true|24|integer|0.0");
    config.model.outputFlags &= static_cast<uint8_t>(~Model::OUTPUT_24_CHANNELS);
}

TEST_F(LuaSystemTest, FormRegistrations)
{
    const Lua::AppData& host = app("host.lua");
    // There are two form slots. Number 3 gives no result and must leave both untouched.
    EXPECT_EQ(run("return system.registerForm(3, 1, 'Three', nil)"), "true");
    EXPECT_EQ(host.forms[0].index, 0);
    EXPECT_EQ(host.forms[1].index, 0);

    EXPECT_EQ(run("f1 = function() end return system.registerForm(1, 1, 'One', f1, f1)"), "true|1");
    // The registry reference is kept so that, after the form is registered again, the test can
    // look at what that slot holds.
    const int first = host.forms[0].initRef;
    EXPECT_NE(first, Lua::kNoRef);
    EXPECT_EQ(run("return system.registerForm(1, 2, 'Again', function() end)"), "true|1");
    // The global f1 keeps the function itself alive, so the comparison is with a real function.
    // The slot may be empty or reused, but it must no longer hold f1.
    lua_rawgeti(heldState(), LUA_REGISTRYINDEX, first);
    lua_getglobal(heldState(), "f1");
    EXPECT_FALSE(lua_rawequal(heldState(), -1, -2)) << "the first callback was released";
    lua_pop(heldState(), 2);
    // The second registration gave no key callback, so the one from the first must not linger.
    EXPECT_EQ(host.forms[0].keyRef, Lua::kNoRef);
    EXPECT_EQ(host.forms[0].menu, 2);
    EXPECT_STREQ(host.forms[0].title.c_str(), "Again");

    // An explicit nil is allowed and stores no reference, whereas leaving the argument out raises
    // an error that names argument 4.
    EXPECT_EQ(run("return system.registerForm(2, 1, 'Two', nil)"), "true|2");
    EXPECT_EQ(host.forms[1].initRef, Lua::kNoRef);
    const std::string missing = run("return system.registerForm(2, 1, 'Two')");
    EXPECT_NE(missing.find("#4"), std::string::npos) << missing;
    EXPECT_NE(missing.find("nil or function expected"), std::string::npos) << missing;
}

TEST_F(LuaSystemTest, ImmediateFormTakenOnce)
{
    // Menu 0 asks for the immediate form, of which there is one for all applications. While host
    // holds it, other gets no result and the stored title stays "Now".
    EXPECT_EQ(run("return system.registerForm(1, 0, 'Now', nil)"), "true|1");
    EXPECT_EQ(Lua::immediateAppID, idOf("host.lua"));
    EXPECT_EQ(run("return system.registerForm(1, 0, 'Mine', nil)", "other"), "true");
    EXPECT_STREQ(Lua::immediateForm.title.c_str(), "Now");
    EXPECT_NE(outside("system.registerForm(1, 1, 'x', nil)").find("App not running!"), std::string::npos);
}

TEST_F(LuaSystemTest, LuaControlsClaimedAndDriven)
{
    // Scripts count controls from 1, so number 3 is element 2.
    LuaControl& control = config.model.luaControls[2];
    EXPECT_EQ(run("return system.registerControl(3, 'Gear', 'GRX')"), "true|3");
    EXPECT_EQ(run("return system.registerControl(3, 'Flap', 'FL')", "other"), "true");
    EXPECT_STREQ(control.label.c_str(), "Gear");
    EXPECT_STREQ(control.shortLabel, "GRX");
    EXPECT_EQ(control.appId, idOf("host.lua"));

    // The time is for the full travel from -1 to 1: 1000 ms means 0.1 per 50 ms. Four updates give
    // 0.4 and the fifth reaches 0.5. The call itself does not move the value.
    EXPECT_EQ(run("return system.setControl(3, 0.5, 1000)"), "true|true");
    EXPECT_EQ(control.value, 0.0f);
    for (int step = 0; step < 4; ++step)
        control.update(50);
    EXPECT_FLOAT_EQ(control.value, 0.4f);
    control.update(50);
    EXPECT_FLOAT_EQ(control.value, 0.5f) << "after 250 ms";
    EXPECT_EQ(run("return system.setControl(3, -1, 0)"), "true|true");
    EXPECT_EQ(control.value, -1.0f) << "time 0 takes the value at once";
    EXPECT_EQ(run("return system.setControl(3, 1, 0)", "other"), "true");

    // A loaded model keeps the claim but not the active flag.
    control.flags = 0;
    // Without the flag even the owner's setControl does nothing and gives no result. Registering
    // again under the same application id makes the control usable once more.
    EXPECT_EQ(run("return system.setControl(3, 0.25, 0)"), "true");
    EXPECT_EQ(run("return system.registerControl(3, 'Gear', 'GR')"), "true|3");
    EXPECT_EQ(run("return system.setControl(3, 0.25, 0)"), "true|true");

    // Unregistering clears the owner, and only then can the other application claim the same
    // number.
    EXPECT_EQ(run("system.unregisterControl(3)"), "true");
    EXPECT_EQ(control.appId, 0u);
    EXPECT_EQ(run("return system.registerControl(3, 'Flap', 'FL')", "other"), "true|3");
    const std::string range = run("return system.registerControl(11, 'x', 'x')");
    EXPECT_NE(range.find("Index out of range"), std::string::npos) << range;
}

TEST_F(LuaSystemTest, LogVariablesReuseFreedSlots)
{
    // There are 24 slots, so the 25th registration returns nil and n[25] is never set.
    EXPECT_EQ(run("local n = {} for i = 1, 25 do n[i] = system.registerLogVariable('V' .. i, 'unit', print) end\n"
                  "return #n, n[24], n[25]"),
              "true|24|24|nil");
    Lua::AppLogVar& fifth = Lua::getLoggedData()[4];
    EXPECT_STREQ(fifth.label, "V5");
    EXPECT_STREQ(fifth.unit, "unit");
    EXPECT_EQ(run("system.unregisterLogVariable(5)", "other"), "true");
    EXPECT_EQ(fifth.appId, idOf("host.lua")) << "another application's slot stays";
    // Slot 5 is the only free one, so the new variable must land there. The label is cut to 14
    // characters and the unit to 4.
    EXPECT_EQ(run("system.unregisterLogVariable(5) return system.registerLogVariable('A very long label', 'units', print)"),
              "true|5");
    EXPECT_STREQ(fifth.label, "A very long la");
    EXPECT_STREQ(fifth.unit, "unit");
    const std::string missing = run("return system.registerLogVariable('x', 'y', 5)");
    EXPECT_NE(missing.find("function expected"), std::string::npos) << missing;
}

TEST_F(LuaSystemTest, SoundLinesAndVario)
{
    testing::internal::CaptureStdout();
    // The printed lines are compared as a whole, so they must follow the order of these calls.
    // Label and unit of playNumber are cut to 14 and 4 characters.
    EXPECT_EQ(run("system.vibration(true, 2) system.vibration(false, 0)\n"
                  "local a = system.playNumber(12.5, 9, 'meters', 'Altitude of the model')\n"
                  "system.playBeep(99, 1, 1) system.stopPlayback() system.stopPlayback(1) system.stopPlayback(2)\n"
                  "system.playFile('a.wav') system.playSystemSound(SOUND_BOUND)\n"
                  "return a, system.isPlayback()"),
              "true|true|false");
    const std::string lines = testing::internal::GetCapturedStdout();
    const std::string expected = std::string("Lua: Start vibration: Right (1x short)\n"
                                             "Lua: Stop vibration\n"
                                             "Lua: Play number: \"Altitude of th = 12.5mete\"\n"
                                             "Lua: Beep\n"
                                             "Lua: Stop playback\n"
                                             "Lua: Stop playback background\n"
                                             "Lua: Stop playback foreground\n"
                                             "Lua: Start playback: a.wav [mode 3]\n"
                                             "Lua: Start playback: ") +
                                 config.getSystemSound(1) + "\n";
    EXPECT_EQ(lines, expected);
    EXPECT_NE(run("system.playSystemSound(12)").find("Not a system sound"), std::string::npos);

    Vario* vario = config.model.getVario();
    vario->mode = 3;
    // The value is scaled by 100 and rounded: 0.257 gives 26. Below, -3 is limited to -100, and a
    // true third argument stores 16383 whatever the value is.
    EXPECT_EQ(run("system.setVario(0.257, true)"), "true");
    EXPECT_EQ(vario->output, 26);
    EXPECT_EQ(vario->luaFlag, 1);
    EXPECT_EQ(run("system.setVario(-3)"), "true");
    EXPECT_EQ(vario->output, -100);
    EXPECT_EQ(run("system.setVario(0.5, false, true)"), "true");
    EXPECT_EQ(vario->output, 16383);

    // The vario's tone plays what the application set, and is silent for 16383.
    const int savedState = config.model.state;
    config.model.state = 4;
    bool climb = false;
    bool invalid = false;
    EXPECT_EQ(vario->getAlarmValue(&climb, true, &invalid, 20, nullptr), 0);
    EXPECT_TRUE(invalid);
    EXPECT_EQ(run("system.setVario(0.3, true)"), "true");
    EXPECT_EQ(vario->getAlarmValue(&climb, true, &invalid, 20, nullptr), 30);
    EXPECT_TRUE(climb);
    EXPECT_FALSE(invalid);
    config.model.state = savedState;
    // Outside mode 3 setVario still succeeds but must leave the output alone.
    vario->mode = 2;
    vario->output = 7;
    EXPECT_EQ(run("system.setVario(0.5)"), "true");
    EXPECT_EQ(vario->output, 7);
}

TEST_F(LuaSystemTest, DeviceRequestsAndTheirAnswers)
{
    DeviceStruct* devices = Model::getDeviceStruct();
    // 24 values are the most a request takes. 25 or none are refused with false, while 31 values,
    // or one that does not fit a byte, raise an error naming the number.
    EXPECT_EQ(run("local t = {} for i = 1, 25 do t[i] = i end return system.getDeviceInfo(100, t)"), "true|false");
    EXPECT_EQ(run("return system.getDeviceInfo(100, {})"), "true|false");
    const std::string tooMany = run("local t = {} for i = 1, 31 do t[i] = 1 end return system.getDeviceInfo(100, t)");
    EXPECT_NE(tooMany.find("31"), std::string::npos) << tooMany;
    EXPECT_NE(run("return system.getDeviceInfo(100, {1, 256})").find("256"), std::string::npos);

    // A nil answer is stored as 'none', because appending nil would not make the table longer and
    // the call would go unnoticed.
    EXPECT_EQ(run("answers = {} local t = {} for i = 1, 24 do t[i] = i end\n"
                  "return system.getDeviceInfo(100, t, function(a) answers[#answers + 1] = a or 'none' end)"),
              "true|true");
    EXPECT_EQ(run("return system.getDeviceInfo(100, {7}, print)"), "true|false") << "one request per device";

    // Answer it: the reply's length field cuts the bytes handed over.
    DeviceRequest* slot = nullptr;
    // A code of 0 marks a free slot, so this finds the request just queued. Its upper 32 bits hold
    // the id of the application that asked.
    for (DeviceRequest& request : devices->requests)
        if (request.code != 0)
            slot = &request;
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->code >> 32, idOf("host.lua"));
    EXPECT_EQ(slot->packet[1], 1) << "the first value is the command";
    // The third byte is the length: 2 keeps 'x' and 'y' and drops the rest. The callback gets the
    // three leading bytes as well, and the 9 shows up as a tab.
    const unsigned char reply[] = {9, 'A', 2, 'x', 'y', 'z', 'w'};
    std::memcpy(slot->packet, reply, sizeof reply);
    slot->length = sizeof reply;
    slot->state = DeviceRequest::REPLIED;
    devices->codedReplyReady = 1;
    // Delivered at the start of the step, before the applications run.
    EXPECT_EQ(run("return #answers, answers[1]"), "true|1|\tA\2xy");

    // A request that failed: the callback gets no argument.
    EXPECT_EQ(run("return system.getDeviceInfo(200, {3}, function(a) answers[#answers + 1] = a or 'none' end)"),
              "true|true");
    for (DeviceRequest& request : devices->requests)
        if (request.code != 0 && request.state == DeviceRequest::PENDING)
            request.state = DeviceRequest::TIMED_OUT;
    devices->codedReplyReady = 1;
    run("return 0");
    EXPECT_EQ(run("return answers[2]"), "true|none");

    // While a collection holds the state the answer stays queued; it comes once the state is back.
    EXPECT_EQ(run("return system.getDeviceInfo(400, {3}, function(a) answers[#answers + 1] = a or 'none' end)"),
              "true|true");
    for (DeviceRequest& request : devices->requests)
        if (request.code != 0 && request.state == DeviceRequest::PENDING)
            request.state = DeviceRequest::TIMED_OUT;
    devices->codedReplyReady = 1;
    // The tick runs while the state counts as lent, so it must not call into Lua. The state is
    // taken back before the test reads it.
    LuaGate::lendForTest(true);
    Lua::LuaQvBusTick();
    LuaGate::lendForTest(false);
    // Read through the C API because run() would itself deliver the waiting answer and hide
    // whether the tick had done so.
    lua_getglobal(heldState(), "answers");
    EXPECT_EQ(lua_rawlen(heldState(), -1), 2u);
    lua_pop(heldState(), 1);
    EXPECT_EQ(run("return #answers, answers[3]"), "true|3|none");

    // Closing the applications drops their queued requests.
    EXPECT_EQ(run("return system.getDeviceInfo(300, {3}, print)"), "true|true");
    // The request to device 300 is still unanswered here. Closing must free its slot, or a later
    // answer would be meant for an application that is gone.
    Lua::close();
    for (const DeviceRequest& request : devices->requests)
        EXPECT_EQ(request.code, 0u);
}

} // namespace
