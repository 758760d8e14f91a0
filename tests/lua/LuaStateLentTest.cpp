#include "lua/state/LuaCollector.h"
#include "tests/lua/HeldState.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaHeldEvents.h"
#include "lua/screens/LuaWidgets.h"
#include "model/Model.h"
#include "model/TimerTelemList.h"
#include "ui/main/FormHeader.h"
#include "ui/main/FormMainPage.h"
#include "tests/lua/LuaFormFixture.h"
#include "ui/Frame.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// An application with a screen (a choice box over a table, a check box, a number box), a
// telemetry window and a log variable; every callback notes what it got in "calls", and every
// picture it draws has a shade of its own.
const char* const kApp =
    "calls = {}\n"
    "shade = 0\n"
    "local function note(s) calls[#calls + 1] = s end\n"
    "function initForm(n) note('init ' .. n)\n"
    "  if plain then return end\n"
    "  form.addSelectbox({'a', 'b', 'c', 'd'}, 1, false, function(i) note('pick ' .. i) end)\n"
    "  form.addCheckbox(false, function(v) note('check ' .. tostring(v)) end)\n"
    "  form.addIntbox(5, 0, 9, 5, 0, 1, function(v) note('num ' .. v) end)\n"
    "end\n"
    "function keyForm(k) note('key ' .. k) if k == prevent then form.preventDefault() end end\n"
    "function printForm() shade = shade + 1 lcd.setColor(shade % 256, 40, 40) lcd.drawFilledRectangle(0, 0, 40, 30) end\n"
    "function closeForm() note('close') end\n"
    "function window() shade = shade + 1 lcd.setColor(40, shade % 256, 40) lcd.drawFilledRectangle(0, 0, 20, 10) end\n"
    "logged = 0\n"
    "return { init = function()\n"
    "  system.registerForm(1, 1, 'First', initForm, keyForm, printForm, closeForm)\n"
    "  system.registerTelemetry(1, 'Win', 1, window)\n"
    "  system.registerLogVariable('Volt', 'V', function() logged = logged + 1 return logged * 10, 1 end)\n"
    "end, loop = function()\n"
    "  local j = job\n"
    "  if j then job = nil result = table.pack(pcall(j)) end\n"
    "end }\n";

// Counts every allocation made in the state; installed before the state is lent, removed after.
struct AllocCount {
    lua_Alloc original = nullptr;
    void* ud = nullptr;
    unsigned calls = 0;
};

void* countingAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    AllocCount* count = static_cast<AllocCount*>(ud);
    ++count->calls;
    return count->original(count->ud, ptr, osize, nsize);
}

// The keys a pilot gives the screen, each as the form manager hands it on: the focused widget
// first, then the screen unless a widget prevented it.
const ButtonCode kKeys[] = {KEY_ENTER, KEY_UP, KEY_UP, KEY_ESC, KEY_1, KEY_RELEASED, KEY_ESC};

class LuaStateLentTest : public LuaFormFixture
{
protected:
    void SetUp() override
    {
        LuaFormFixture::SetUp();
        loadApp(kApp);
        LuaHeldEvents::clearForTest();
    }

    void TearDown() override
    {
        LuaCollector::setPatientForTest(false);
        LuaGate::lendForTest(false);
        LuaHeldEvents::clearForTest();
        Model::startEditing();
        config.model.flightModes[0].displayedItems.clear();
        config.model.finishEditing(false);
        LuaFormFixture::TearDown();
    }

    int callsCount()
    {
        lua_getglobal(heldState(), "calls");
        const int n = static_cast<int>(lua_rawlen(heldState(), -1));
        lua_pop(heldState(), 1);
        return n;
    }

    lua_Integer shade()
    {
        lua_getglobal(heldState(), "shade");
        const lua_Integer n = lua_tointeger(heldState(), -1);
        lua_pop(heldState(), 1);
        return n;
    }

    int registrySize()
    {
        lua_pushglobaltable(heldState());
        lua_pop(heldState(), 1);
        int n = 0;
        lua_pushnil(heldState());
        while (lua_next(heldState(), LUA_REGISTRYINDEX)) {
            ++n;
            lua_pop(heldState(), 1);
        }
        return n;
    }

    // Lends the state with a detector of any call into it.
    void lend()
    {
        top0 = lua_gettop(heldState());
        registry0 = registrySize();
        calls0 = callsCount();
        shade0 = shade();
        alloc.calls = 0;
        alloc.original = lua_getallocf(heldState(), &alloc.ud);
        lua_setallocf(heldState(), countingAlloc, &alloc);
        LuaGate::lendForTest(true);
    }

    // Gives the state back; nothing may have touched it meanwhile.
    void giveBack(const char* what)
    {
        LuaGate::lendForTest(false);
        lua_setallocf(heldState(), alloc.original, alloc.ud);
        EXPECT_EQ(alloc.calls, 0u) << what << ": allocations while lent";
        EXPECT_EQ(lua_gettop(heldState()), top0) << what;
        EXPECT_EQ(registrySize(), registry0) << what;
        EXPECT_EQ(callsCount(), calls0) << what << ": application code ran while lent";
        EXPECT_EQ(shade(), shade0) << what << ": a picture was drawn while lent";
    }

    void key(ButtonCode code)
    {
        harness.runOnFirmware([code] {
            FormManager* manager = FormManager::instance(nullptr);
            Form* form = manager->getActiveForm();
            manager->defaultPrevented = false;
            form->getComponent()->buttonClicked(code, 1);
            if (!manager->defaultPrevented)
                form->buttonClicked(code, 1);
        });
    }

    void paint()
    {
        harness.runOnFirmware([] { FormManager::instance(nullptr)->redraw(); });
    }

    // Steps until nothing waits, then closes what is still open above the main page.
    void settle()
    {
        for (int i = 0; i < 100 && (LuaHeldEvents::holdsAny() || formsOpen() > 1); ++i) {
            if (!LuaHeldEvents::holdsAny() && formsOpen() > 1)
                harness.runOnFirmware([this] { top()->removeForm(); });
            harness.step();
        }
    }

    // The pilot's keys with a paint and the screen's timer between them, the state lent or not;
    // what the application then got.
    std::string keysTo(bool lent)
    {
        lua("calls = {}");
        FormLuaApp* app = openForm();
        EXPECT_NE(app, nullptr);
        if (lent)
            lend();
        for (ButtonCode code : kKeys) {
            key(code);
            paint();
            harness.runOnFirmware([this] { top()->timerCallback(); });
        }
        if (lent) {
            EXPECT_NE(dynamic_cast<FormLuaApp*>(top()), nullptr) << "ESC closes only once the application saw it";
            EXPECT_FALSE(consoleShown()) << "MENU waits for the application";
            giveBack("keys");
        }
        for (int i = 0; i < 30 && (LuaHeldEvents::holdsAny() || formsOpen() > 1); ++i)
            harness.step();
        EXPECT_EQ(formsOpen(), 1);
        return calls();
    }

    AllocCount alloc;
    int top0 = 0;
    int registry0 = 0;
    int calls0 = 0;
    lua_Integer shade0 = 0;
};

} // namespace

TEST_F(LuaStateLentTest, KeysChangesInitAndCloseWaitForTheStateAndKeepTheirOrder)
{
    const std::string live = keysTo(false);
    EXPECT_EQ(live, "init 1,pick 2,pick 3,pick 1,key 1,key -2147483648,key 32,close");
    const std::string held = keysTo(true);
    EXPECT_EQ(held, live);
}

TEST_F(LuaStateLentTest, NoEntryPointCallsTheStateWhileLent)
{
    // The entry points are driven here outside the firmware's ticks (a log row lends the state at
    // its end), between marks of a lend without a collection: each real one is taken back at once.
    LuaCollector::setPatientForTest(true);
    // The window on a tile of the main page and in the header: the pictures are kept.
    Model::startEditing();
    config.model.flightModes[0].displayedItems.clear();
    config.model.flightModes[0].displayedItems.append(TimerTelemList(DISPLAYED_LUA, static_cast<int>(appId()), 1));
    config.model.clockType = 4;
    config.model.clockId = appId();
    config.model.clockParam = 1;
    config.model.finishEditing(false);
    FormHeader* header = new FormHeader();
    harness.runOnFirmware([this, header] { harness.manager()->setHeader(header); });
    harness.open(new FormMainPage());
    harness.step(3);
    const lua_Integer drawn = shade();
    paint();
    EXPECT_GE(shade(), drawn + 2) << "the tile and the header drew";
    paint();
    const QImage page = harness.frame();
    lend();
    paint();
    const QImage pageLent = harness.frame();
    giveBack("the main page's and the header's windows");
    EXPECT_EQ(pageLent, page) << "the windows keep their last pictures";
    harness.runOnFirmware([this] {
        top()->removeForm();
        harness.manager()->setHeader(nullptr);
    });
    harness.step();
    delete header;
    ASSERT_EQ(formsOpen(), 1);

    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    String line;
    ASSERT_EQ(Lua::runSaveLogfile(line, &log, 100), 0);

    FormLuaApp* app = openForm();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(run("system.openExternal(':info') return true"), "true|true");
    paint();
    const QImage before = harness.frame();
    lua_pushboolean(heldState(), 1);
    const int ref = luaL_ref(heldState(), LUA_REGISTRYINDEX);
    lend();
    struct EntryPoint {
        const char* name;
        std::function<void()> drive;
        bool throughWindow;
    };
    const std::vector<EntryPoint> entries = {
        // Keys and paints go through the window's path on the firmware thread themselves.
        {"a paint of the screen", [this] { paint(); }, true},
        {"a key", [this] { key(KEY_UP); }, true},
        {"a change", [this] { key(KEY_ENTER); key(KEY_UP); }, true},
        {"the screen's timer", [this] { top()->timerCallback(); }, false},
        {"the choice box's list screen",
         [] {
             Lua::LuaFormSelectbox list(static_cast<Lua::LuaSelectbox*>(Lua::formPtr->items[0u].widget));
             EXPECT_EQ(list.getComponent()->getComponentsCount(), 4);
         },
         false},
        {"serial bytes", [] { Lua::serialTimerTick(); }, false},
        {"device answers", [] { Lua::LuaQvBusTick(); }, false},
        {"an external link", [] { Lua::checkExternalLink(); }, false},
        {"the immediate form", [] { Lua::checkLuaImmediateForm(); }, false},
        {"a log row",
         [&] {
             String kept;
             EXPECT_EQ(Lua::runSaveLogfile(kept, &log, 120), 0);
         },
         false},
        {"a released reference", [ref] { Lua::unrefLuaCb(ref); }, false},
        {"clearing the stack", [] { Lua::clearStack(); }, false},
    };
    for (const EntryPoint& entry : entries) {
        SCOPED_TRACE(entry.name);
        entry.drive();
        EXPECT_EQ(alloc.calls, 0u);
    }
    const QImage during = harness.frame();
    giveBack("entry points");
    EXPECT_EQ(during, before) << "the screen keeps its last picture";
    EXPECT_EQ(app, top()) << "the link waits for the state";
    harness.step(3);
    EXPECT_NE(app, top()) << "and opens once it is back";
    harness.runOnFirmware([this] { top()->removeForm(); });
    harness.step();
    for (int i = 0; i < 30 && LuaHeldEvents::holdsAny(); ++i)
        harness.step();
    EXPECT_EQ(app, top());
    EXPECT_EQ(calls(), "init 1,check false") << "UP moved to the check box, ENTER changed it";
    EXPECT_NE(lua_rawgeti(heldState(), LUA_REGISTRYINDEX, ref), LUA_TBOOLEAN) << "the reference is released";
    lua_pop(heldState(), 1);

    // Both rows give the variable's last value: the file's columns stay whole.
    std::rewind(log);
    char text[256] = {};
    std::vector<std::string> rows;
    while (std::fgets(text, sizeof text, log))
        rows.emplace_back(text);
    std::fclose(log);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(rows[0].find(";51;")), rows[1].substr(rows[1].find(";51;")));
    EXPECT_NE(rows[1].find(";51;1;1;10"), std::string::npos) << rows[1];
}

TEST_F(LuaStateLentTest, AScreenGoingAwayWhileLentHandsOnWhatTheApplicationIsOwed)
{
    // Marks of a lend without a collection around screens made and deleted outside the firmware's
    // ticks: a real collection lent meanwhile is taken back at once, so the marks alone decide.
    LuaCollector::setPatientForTest(true);
    lua("calls = {}");
    // Opened and gone while lent: the application never saw it, so no init and no close.
    lend();
    harness.runOnFirmware([] { delete new FormLuaApp(appId(), 1, String("First"), 3); });
    giveBack("a screen opened and gone");
    harness.runOnFirmware([] { Lua::serialTimerTick(); });
    EXPECT_FALSE(LuaHeldEvents::holdsAny());
    EXPECT_EQ(calls(), "");

    // Gone under a held key (the power key closing every screen): the key, then the close.
    FormLuaApp* app = nullptr;
    harness.runOnFirmware([&app] { app = new FormLuaApp(appId(), 1, String("First"), 4); });
    lend();
    harness.runOnFirmware([app] {
        app->buttonClicked(KEY_1, 1);
        delete app;
    });
    giveBack("a screen gone under a held key");
    EXPECT_TRUE(LuaHeldEvents::holdsAny());
    harness.runOnFirmware([] { Lua::serialTimerTick(); });
    EXPECT_FALSE(LuaHeldEvents::holdsAny());
    EXPECT_EQ(calls(), "init 1,key 1,close");
}

TEST_F(LuaStateLentTest, AHeldKeysDefaultActionFollowsOnlyWhatTheApplicationDid)
{
    struct Case {
        ButtonCode key;
        bool prevented;
        bool console;
        bool closed;
    };
    const Case cases[] = {
        {KEY_MENU, false, true, false},
        {KEY_MENU, true, false, false},
        {KEY_5, false, false, true},
        {KEY_ESC, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key) * 2 + c.prevented);
        lua("plain = true calls = {} prevent = " + std::to_string(c.prevented ? static_cast<int>(c.key) : 0));
        FormLuaApp* app = openForm();
        ASSERT_NE(app, nullptr);
        lend();
        key(c.key);
        EXPECT_EQ(top(), app);
        giveBack("a held key");
        for (int i = 0; i < 30 && LuaHeldEvents::holdsAny(); ++i)
            harness.step();
        harness.step(2);
        EXPECT_EQ(consoleShown(), c.console);
        EXPECT_EQ(formsOpen() == 1, c.closed);
        EXPECT_EQ(calls(), "init 1,key " + std::to_string(static_cast<int>(c.key)) + (c.closed ? ",close" : ""));
        settle();
    }
}

TEST_F(LuaStateLentTest, AnInitHeldForTheStateBuildsTheScreenWithItsFocus)
{
    // Marks of a lend without a collection around screens made and deleted outside the firmware's
    // ticks: a real collection lent meanwhile is taken back at once, so the marks alone decide.
    LuaCollector::setPatientForTest(true);
    lua("calls = {}");
    FormLuaApp* app = nullptr;
    lend();
    harness.runOnFirmware([&app] { app = new FormLuaApp(appId(), 1, String("First"), 2); });
    EXPECT_EQ(app->getItemsCount(), 0);
    giveBack("an init");
    harness.runOnFirmware([app] {
        EXPECT_EQ(app->getTimeout(), 20) << "the timer comes soon while events wait";
        EXPECT_TRUE(app->timerCallback());
        EXPECT_EQ(app->getTimeout(), 400);
        EXPECT_EQ(app->getItemsCount(), 3);
        EXPECT_EQ(app->getComponent()->getFocusIndex(), 0);
        delete app;
    });
    EXPECT_EQ(calls(), "init 1,close");
}

// The running firmware lends the state at the end of each tick, after its keys and paints: once
// that collection is over, the next tick's keys and paints find the state back, and the screen
// gets what it gets when every collection is taken back at once.
TEST_F(LuaStateLentTest, TheRunningFirmwaresKeysAndPaintsFindTheStateBackAfterEachCollection)
{
    const auto pilot = [this](bool patient) {
        lua("calls = {} shade = 0");
        EXPECT_NE(openForm(), nullptr);
        LuaCollector::setPatientForTest(patient);
        const unsigned before = LuaCollector::collections();
        const auto tick = [this] {
            const unsigned seen = LuaCollector::collections();
            harness.step();
            // As the firmware's sleep between two ticks: the collection lent at the tick's end ends.
            for (int i = 0; i < 5000 && LuaCollector::busy() && LuaCollector::collections() == seen; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        for (uint32_t mask : {KEY_1, KEY_2, KEY_UP, KEY_3}) {
            harness.press(mask);
            tick();
            harness.release();
            tick();
        }
        for (int i = 0; i < 6; ++i)
            tick();
        const unsigned lent = LuaCollector::collections() - before;
        harness.runOnFirmware([] { LuaGate::waitForState(); });
        LuaCollector::setPatientForTest(false);
        const std::string got = calls();
        const int painted = std::atoi(run("return shade").substr(5).c_str());
        harness.runOnFirmware([this] { top()->removeForm(); });
        settle();
        return std::make_tuple(got, painted, lent);
    };
    const auto atOnce = pilot(true);
    const auto beside = pilot(false);
    EXPECT_EQ(std::get<0>(beside), std::get<0>(atOnce));
    EXPECT_NE(std::get<0>(atOnce).find("key"), std::string::npos) << std::get<0>(atOnce);
    // The screen is painted about every second tick; a paint may fall one tick later or sooner.
    EXPECT_GE(std::get<1>(atOnce), 6);
    EXPECT_GE(std::get<1>(beside), std::get<1>(atOnce) - 1);
    EXPECT_GE(std::get<2>(beside), 10u) << "collections ran on their thread";
}
