/*
 * Exercises the values a Lua application stores with system.pSave and reads with system.pLoad,
 * following them into the model file and back. While applications run, the values sit in Lua
 * tables; once parked, they sit in DynamicParam lists hanging off the model's luaApps. The tests
 * compare the file text produced from either place, so most checks are on the exact JSON of one
 * member. The round trip depends on order: load applications, store, save, park, load the file
 * into a fresh model, then load and initialise its applications before reading.
 */
#include "model/Model.h"
#include "tests/lua/HeldState.h"
#include "model/SwitchItem.h"
#include "tests/lua/LuaAppFixture.h"

#include <memory>

namespace {

class LuaParamsTest : public LuaAppFixture
{
protected:
    std::unique_ptr<Model> usedModel()
    {
        std::unique_ptr<Model> model(new Model(24));
        model->name.assign("Params");
        model->state = 1;
        return model;
    }

    // The model file's "Lua" member after a forced save.
    std::string luaMember(Model& model)
    {
        // Written whatever it held when loaded: the text this version makes of it.
        model.savedDigestKnown = false;
        EXPECT_EQ(model.save(true), 0);
        const std::string text = data.read(std::string("Model/") + model.fileName);
        // The slice ends before the comma that precedes "Lua-Ctrl", so a model without
        // applications yields exactly "Lua":[] with nothing trailing. It relies on "Lua-Ctrl"
        // directly following "Lua" in the file.
        const size_t start = text.find("\"Lua\":");
        const size_t end = text.find(",\"Lua-Ctrl\"");
        // A readable word instead of a substr on npos, which would throw or cut nonsense; the
        // caller's comparison then fails with it.
        if (start == std::string::npos || end == std::string::npos)
            return "missing";
        return text.substr(start, end - start);
    }

    // The screen that stops the applications: tables parked, state closed.
    void park(Model& model)
    {
        // Must come before the close: the live values are in the Lua state, and closing it
        // destroys them.
        Lua::backupAppParams(&model.luaApps);
        Lua::close();
    }

    // The argument only supplies the file name, so it must have been saved already; changes made
    // to it since that save do not appear in the result.
    std::unique_ptr<Model> reloaded(Model& saved)
    {
        std::unique_ptr<Model> model(new Model(24));
        EXPECT_EQ(model->load(saved.fileName, false), 0);
        return model;
    }

    // Expected text of one application's record. The data array is flat: key, type, value,
    // repeated, with type 0 for an integer, 1 for a string, 2 for a switch and 3 for an array. An
    // empty argument gives "data":[].
    static std::string record(unsigned id, const std::string& triples)
    {
        return "{\"Type\":\"Lua-Props\",\"appID\":" + std::to_string(id) + ",\"data\":[" + triples + "]}";
    }

    // Proportional use allowed, as the reader makes the items it parses.
    static SwitchItem sampleSwitch()
    {
        SwitchItem item(true);
        item.loadSwitch(5, -1, true, false, false, false, 1200, false);
        return item;
    }

    // Switches are compared through their text form, which is also what the model file holds for
    // them.
    static std::string switchText(const SwitchItem& item)
    {
        char text[SwitchItem::cTEXT_SIZE];
        item.toText(text, sizeof text);
        return text;
    }

    void setSwitchGlobal(const char* name, const SwitchItem& item)
    {
        // Lua owns the raw block and the copy is constructed in place inside it. The metatable
        // name is what luaL_testudata later checks, so it has to match. Needs an open state, hence
        // after loadApps.
        void* bytes = lua_newuserdata(heldState(), sizeof(SwitchItem));
        new (bytes) SwitchItem(item);
        luaL_setmetatable(heldState(), "SwitchItem");
        lua_setglobal(heldState(), name);
    }

    std::string switchGlobal(const char* name)
    {
        lua_getglobal(heldState(), name);
        // Gives null for nil or a foreign type instead of raising a Lua error, which outside a
        // protected call would abort the whole test run.
        const SwitchItem* item = static_cast<const SwitchItem*>(luaL_testudata(heldState(), -1, "SwitchItem"));
        const std::string text = item ? switchText(*item) : "not a SwitchItem";
        lua_pop(heldState(), 1);
        return text;
    }
};

// The array has 32 elements, the largest size these tests see accepted, alternating integers and
// strings: 1, 't2', 3, 't4'. Setting arr[1] to 100 after pSave is deliberate: the file must show
// 100, so the store follows the application's table rather than a snapshot.
const char* const kStore = "arr = {}\n"
                           "for i = 1, 32 do arr[i] = (i % 2 == 0) and ('t' .. i) or i end\n"
                           "assert(system.pSave('n', 42)) assert(system.pSave('s', 'text'))\n"
                           "assert(system.pSave('arr', arr)) assert(system.pSave('sw', testSwitch))\n"
                           "arr[1] = 100\n"
                           "return true";

// swOut stays global because switchGlobal fetches it from the host side; the plain values come
// back through the result text.
const char* const kFetch = "local a = system.pLoad('arr') swOut = system.pLoad('sw')\n"
                           "return system.pLoad('n'), system.pLoad('s'), #a, a[1], a[2], a[32]";

} // namespace

TEST_F(LuaParamsTest, ParametersTravelThroughTheModelFileAndBack)
{
    std::unique_ptr<Model> model = usedModel();
    ASSERT_EQ(loadApps({{"p.lua", hostApp("host")}}, {"p.lua"}, model->luaApps), 0);
    setSwitchGlobal("testSwitch", sampleSwitch());
    ASSERT_EQ(run(kStore), "true|true");

    // Builds 100,"t2",3,"t4" up to 31,"t32", with the late change to the first element already in
    // it.
    std::string array = "100";
    for (int i = 2; i <= 32; ++i)
        array += "," + (i % 2 == 0 ? "\"t" + std::to_string(i) + "\"" : std::to_string(i));
    const std::string live = luaMember(*model);
    const std::string head = "\"Lua\":[{\"Type\":\"Lua-Props\",\"appID\":" + std::to_string(idOf("p.lua")) + ",\"data\":[";
    EXPECT_EQ(live.substr(0, head.size()), head);
    // Each triple is searched for separately, so the test does not depend on the order in which
    // the stored keys are written.
    for (const std::string& triple : {std::string("\"n\",0,42"), std::string("\"s\",1,\"text\""),
                                      "\"sw\",2,\"" + switchText(sampleSwitch()) + "\"", "\"arr\",3,[" + array + "]"})
        EXPECT_NE(live.find(triple), std::string::npos) << triple << " in " << live;

    // Parked while a screen has the applications stopped: the same bytes from the list.
    park(*model);
    EXPECT_EQ(luaMember(*model), live);

    std::unique_ptr<Model> loaded = reloaded(*model);
    ASSERT_EQ(loaded->luaApps.count(), 1u);
    ASSERT_EQ(Lua::loadApps(&loaded->luaApps, false), 0);
    Lua::runStep(Lua::APP_INIT, 0);
    EXPECT_EQ(loaded->luaApps[0].params, nullptr) << "the tables hold them now";
    EXPECT_EQ(run(kFetch, "host"), "true|42|text|32|100|t2|t32");
    EXPECT_EQ(switchGlobal("swOut"), switchText(sampleSwitch()));

    // A reload that keeps what the applications stored.
    ASSERT_EQ(Lua::loadApps(&loaded->luaApps, true), 0);
    Lua::runStep(Lua::APP_INIT, 0);
    EXPECT_EQ(run(kFetch, "host"), "true|42|text|32|100|t2|t32");
    EXPECT_EQ(switchGlobal("swOut"), switchText(sampleSwitch()));
}

TEST_F(LuaParamsTest, StoreRulesAndResults)
{
    std::unique_ptr<Model> model = usedModel();
    ASSERT_EQ(loadApps({{"p.lua", hostApp("host")}}, {"p.lua"}, model->luaApps), 0);
    // The result text starts with whether the chunk ran, then each returned value after a bar. A
    // bare "true" therefore means pSave returned nothing, which is how it refuses a value; a
    // stored value gives "true|true".
    struct Case {
        const char* code;
        const char* result;
    };
    // The cases share one application and run in order, so later ones read what earlier ones
    // stored: the 63-character key returns 1, and '7' finds the value saved under the number 7.
    // Keys and strings fit up to 63 characters, and 33 array elements are too many.
    const Case cases[] = {
        {"return system.pSave(string.rep('k', 63), 1)", "true|true"},
        {"return system.pSave(string.rep('k', 64), 1)", "true"},
        {"return system.pSave('a\\tb', 1)", "true"},
        {"return system.pSave('a\\nb', 1)", "true"},
        {"return system.pSave('', 'empty key')", "true|true"},
        {"return system.pSave(7, 'number key')", "true|true"},
        {"return system.pSave('v63', string.rep('x', 63))", "true|true"},
        {"return system.pSave('v64', string.rep('x', 64))", "true"},
        {"return system.pSave('utf', '\\xC3\\xA4')", "true|true"},
        {"return system.pSave('mixed', {1, 'a', 3})", "true|true"},
        {"local t = {} for i = 1, 33 do t[i] = i end return system.pSave('t33', t)", "true"},
        {"return system.pSave('bool', {1, true})", "true"},
        {"return system.pSave('gap', {[2] = 1})", "true"},
        {"return system.pSave('long', {1, string.rep('x', 64)})", "true"},
        {"return select('#', system.pSave('f', 2.5)), system.pSave('g', 3.0)", "true|1|true"},
        {"system.pSave('d', 1) system.pSave('d', nil) return system.pLoad('d', 5)", "true|5"},
        {"return select('#', system.pLoad('d'))", "true|0"},
        {"return system.pLoad('d', nil)", "true|nil"},
        {"return system.pLoad(string.rep('k', 63))", "true|1"},
        {"return system.pLoad('7')", "true|number key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.result) << c.code;

    // Unlike the refusals above, these raise a Lua error. A wrong element type in an array is
    // merely refused, but a string key in it raises.
    const std::string errors[][2] = {
        {"return system.pSave('k', true)", "Integer, string, array or SwitchItem expected!"},
        {"return system.pSave('k', print)", "Integer, string, array or SwitchItem expected!"},
        {"return system.pSave('k', io.open('x', 'w'))", "Integer, string, array or SwitchItem expected!"},
        {"return system.pSave('k', {1, 2, x = 3})", "number expected, got string"},
        {"return system.pSave({}, 1)", "string expected"},
    };
    for (const auto& e : errors) {
        const std::string result = run(e[0]);
        // rfind from position 0 is a prefix test; the message itself is searched for anywhere,
        // since Lua may put a source position before it.
        EXPECT_EQ(result.rfind("false|", 0), 0u) << e[0];
        EXPECT_NE(result.find(e[1]), std::string::npos) << e[0] << ": " << result;
    }

    const std::string saved = luaMember(*model);
    EXPECT_NE(saved.find("\"f\",0,0"), std::string::npos) << "2.5 has no integer value";
    EXPECT_NE(saved.find("\"g\",0,3"), std::string::npos);
    EXPECT_NE(saved.find("\"mixed\",3,[1,\"a\",3]"), std::string::npos);
    EXPECT_NE(saved.find("\"\",1,\"empty key\""), std::string::npos);
    // The quotes make each search match a whole JSON string, so "d" cannot match inside a longer
    // key. That key was stored and then removed by saving nil.
    for (const char* refused : {"\"t33\"", "\"bool\"", "\"gap\"", "\"long\"", "\"v64\"", "\"d\""})
        EXPECT_EQ(saved.find(refused), std::string::npos) << refused;
}

TEST_F(LuaParamsTest, OutsideARunningApplicationThereIsNoStore)
{
    Vector<LuaAppCfg> list;
    // The pSave sits at the top level of the script, so it executes during loading, before there
    // is a running application.
    EXPECT_EQ(loadApps({{"main.lua", "system.pSave('k', 1) return {}"}}, {"main.lua"}, list), 5);
    std::string console;
    for (int age = 0; age <= 10; ++age)
        console += Lua::getTextLine(age);
    EXPECT_NE(console.find("App not running!"), std::string::npos) << console;
    ASSERT_EQ(luaL_loadstring(heldState(), "return system.pLoad('k')"), LUA_OK);
    // Called directly from the host, pLoad fails the same way; the protected call turns the error
    // into a message on the stack, popped below.
    ASSERT_EQ(lua_pcall(heldState(), 0, 1, 0), LUA_ERRRUN);
    EXPECT_NE(std::string(lua_tostring(heldState(), -1)).find("App not running!"), std::string::npos);
    lua_pop(heldState(), 1);
}

TEST_F(LuaParamsTest, ApplicationThatDoesNotLoadKeepsItsParameters)
{
    const unsigned gone = idOf("gone.lua");
    std::unique_ptr<Model> model = usedModel();
    LuaAppCfg entry;
    entry.appId = gone;
    // The list is linked by hand, and its order, k then s, is the order expected in the file.
    entry.params = Lua::DynamicParam::fromInt(gone, "k", 7);
    entry.params->next = Lua::DynamicParam::fromString(gone, "s", "kept");
    model->luaApps.append(entry);
    const std::string stored = luaMember(*model);
    EXPECT_EQ(stored, "\"Lua\":[" + record(gone, "\"k\",0,7,\"s\",1,\"kept\"") + "]");

    std::unique_ptr<Model> loaded = reloaded(*model);
    // No script is supplied for the stored id, so loading yields a placeholder entry with status 1
    // that still has to carry the parameters.
    ASSERT_EQ(loadApps({}, {}, loaded->luaApps), 0);
    ASSERT_NE(Lua::getAppById(gone), nullptr);
    EXPECT_EQ(Lua::getAppById(gone)->status, 1);
    EXPECT_EQ(luaMember(*loaded), stored) << "saved from the placeholder";
    park(*loaded);
    EXPECT_EQ(luaMember(*loaded), stored) << "saved from the parked list";
    std::unique_ptr<Model> again = reloaded(*loaded);
    EXPECT_EQ(luaMember(*again), stored);
}

TEST_F(LuaParamsTest, StoppedApplicationKeepsItsTable)
{
    const std::string app = "return { loop = function() system.pSave('k', 9)\n"
                            "  if mode == 1 then error('boom') elseif mode == 2 then while true do end end end }";
    for (int mode : {1, 2}) {
        std::unique_ptr<Model> model = usedModel();
        ASSERT_EQ(loadApps({{"e.lua", app}}, {"e.lua"}, model->luaApps), 0);
        // On this first step mode is still nil, so the loop stores 9 and ends normally. The second
        // step stores again, then raises an error for mode 1 or never returns by itself for mode
        // 2, and both must leave a non-zero status.
        Lua::runStep(Lua::APP_LOOP, 0);
        lua_pushinteger(heldState(), mode);
        lua_setglobal(heldState(), "mode");
        Lua::runStep(Lua::APP_LOOP, 0);
        ASSERT_NE(Lua::getAppById(idOf("e.lua"))->status, 0) << mode;
        // The table reference is given up on stopping, yet the record must still be written,
        // before and after parking.
        EXPECT_EQ(Lua::getAppById(idOf("e.lua"))->paramsRef, Lua::kNoRef);
        const std::string expected = "\"Lua\":[" + record(idOf("e.lua"), "\"k\",0,9") + "]";
        EXPECT_EQ(luaMember(*model), expected) << mode;
        park(*model);
        EXPECT_EQ(luaMember(*model), expected) << mode;
    }
}

TEST_F(LuaParamsTest, RecordsReadFromTheModelFile)
{
    std::unique_ptr<Model> model = usedModel();
    ASSERT_EQ(model->save(true), 0);
    const std::string path = std::string("Model/") + model->fileName;
    std::string text = data.read(path);
    const size_t at = text.find("\"Lua\":[]");
    ASSERT_NE(at, std::string::npos);
    // In record 2 only i, arr and s survive: t has a string where type 0 needs an integer, the
    // switch text is not accepted, type 9 is unknown, and the final 3 starts an incomplete triple.
    // The array ends at the nested [], so 4 is lost too and [1,"b"] remains.
    const std::string records =
        "{\"Type\":\"Lua-Props\",\"data\":[\"a\",0,1]}," + record(1, "\"x\",\"bad\",1") + ","
        + record(2, "\"i\",0,5,\"t\",0,\"no int\",\"sw\",2,\"1,2\",\"arr\",3,[1,\"b\",[],4],\"odd\",9,1,"
                    "\"s\",1,\"ok\",3") + ","
        + record(3, "") + "," + record(4, "\"no type\"");
    // The length 8 is that of "Lua":[] as found above, so the crafted records replace the empty
    // member and the rest of the file stays valid.
    text.replace(at, 8, "\"Lua\":[" + records + "]");
    data.write(path, text);

    std::unique_ptr<Model> loaded(new Model(24));
    ASSERT_EQ(loaded->load(model->fileName, false), 0);
    ASSERT_EQ(loaded->luaApps.count(), 2u) << "no appID, and a type that is no integer, add nothing";
    EXPECT_EQ(loaded->luaApps[0].appId, 2u);
    EXPECT_EQ(loaded->luaApps[1].appId, 3u);
    // An empty data array still creates the application's entry, just without a list.
    EXPECT_EQ(loaded->luaApps[1].params, nullptr);
    loaded->state = 1;
    EXPECT_EQ(luaMember(*loaded), "\"Lua\":[" + record(2, "\"i\",0,5,\"arr\",3,[1,\"b\"],\"s\",1,\"ok\"") + ","
                                      + record(3, "") + "]");

    std::unique_ptr<Model> bare = usedModel();
    Vector<JsonKeyValue*> empty;
    EXPECT_EQ(Lua::loadFromJson(bare.get(), &empty), 1);
}

TEST_F(LuaParamsTest, ModelCopiesOwnTheirLists)
{
    std::unique_ptr<Model> source = usedModel();
    LuaAppCfg entry;
    entry.appId = 9;
    Lua::DynamicParam* element = Lua::DynamicParam::fromInt(9, 4);
    entry.params = Lua::DynamicParam::fromArray(9, "a", element);
    source->luaApps.append(entry);
    std::unique_ptr<Model> copy = usedModel();
    copy->startEditing();
    *copy = *source;
    copy->finishEditing(false);
    // Destroying the source first means the checks below read nodes that belong to the copy; a
    // shared list would already be gone.
    source.reset();
    ASSERT_EQ(copy->luaApps.count(), 1u);
    ASSERT_NE(copy->luaApps[0].params, nullptr);
    EXPECT_STREQ(copy->luaApps[0].params->key, "a");
    EXPECT_EQ(copy->luaApps[0].params->value.first->value.integer, 4);
}
