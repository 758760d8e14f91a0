/*
 * Drives an application's form through the headless firmware and checks what the screen and the
 * Lua side each see. A test typically sets globals such as build, onKey or onPrint with lua(),
 * opens the form, then taps keys or advances steps. It reads the result from the widgets, from
 * calls(), the log of callbacks made, and from run(), which gives a success flag and the returned
 * values joined by bars. The Lua source has to be in place before openForm(), because build runs
 * while the form is being set up. Work on the form manager or the Lua state from here goes through
 * runOnFirmware().
 */
#include "graphics/Images.h"
#include "tests/lua/HeldState.h"
#include "lua/screens/LuaWidgets.h"
#include "tests/lua/LuaFormFixture.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Bitmapbox.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Textbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Selectbox.h"
#include "ui/main/FormMainPage.h"
#include "ui/main/FormPower.h"
#include "model/Model.h"
#include "tests/ui/widgets/WidgetScreen.h"

namespace {

constexpr uint32_t kRelease = 0x80000000u;

// The application named in the active model's list (what a reload loads) while it lives.
struct ListedInModel {
    // Replaces the whole list with this one application. The change sits between startEditing and
    // finishEditing, as the other edits of the model here do.
    explicit ListedInModel(unsigned id)
    {
        LuaAppCfg app;
        app.appId = id;
        Model::startEditing();
        config.model.luaApps.clear();
        config.model.luaApps.append(app);
        config.model.finishEditing(false);
    }
    // Leaves the list empty instead of restoring what it held before, so a test that needs other
    // entries must add them itself.
    ~ListedInModel()
    {
        Model::startEditing();
        config.model.luaApps.clear();
        config.model.finishEditing(false);
    }
};

// Shortcuts to the open form and its items. Both read Lua::formPtr afresh, so they are usable only
// while a form is registered there; a reload sets it to null.
class LuaFormTest : public LuaFormFixture
{
protected:
    FormLuaApp* form() { return Lua::formPtr; }
    // The index counts from 0 in the order the items were added. The cast is unchecked: W must be
    // the widget type that the add call really made.
    template <class W> W* widget(int index) { return static_cast<W*>(form()->items[static_cast<unsigned>(index)].widget); }
};

TEST_F(LuaFormTest, NumberBoxesClampTheirLimitsOrBecome32BitAndTheListHoldsTwoHundredItems)
{
    // The numbers are value, minimum, maximum, default, decimals and step. For a, the value -10
    // rises to the minimum -5, the default 300 drops to the maximum 200, 9 decimals become 6 and
    // the step 100000 becomes 32767.
    lua("build = function() a = form.addIntbox(-10, -5, 200, 300, 9, 100000, nil, {label = 'V'}) "
        "b = form.addIntbox(1, -5, 40000, 300, -3, -100000) t = form.addTextbox('hi', 100) end");
    ASSERT_NE(openForm(), nullptr);
    ASSERT_EQ(form()->getItemsCount(), 3);

    const Intbox* a = widget<Intbox>(0);
    EXPECT_EQ(form()->items[0].kind, LUA_ITEM_INTBOX);
    EXPECT_EQ(a->value, -5);
    EXPECT_EQ(a->min, -5);
    EXPECT_EQ(a->defaultValue, 200);
    EXPECT_EQ(a->decimals, 6);
    EXPECT_EQ(a->step, 32767);
    ASSERT_NE(a->unit, nullptr);
    EXPECT_STREQ(a->unit->c_str(), "V");

    // A maximum of 40000 does not fit a signed 16-bit number, so this item is an Intbox32 with a
    // kind of its own. Its step is still cut to 16 bits, from -100000 to -32768, and -3 decimals
    // become 0.
    EXPECT_EQ(form()->items[1].kind, 133);
    const Intbox32* b = widget<Intbox32>(1);
    EXPECT_EQ(b->value, 1);
    EXPECT_EQ(b->max, 40000);
    EXPECT_EQ(b->defaultValue, 300);
    EXPECT_EQ(b->decimals, 0);
    EXPECT_EQ(b->step, -32768);
    // The requested length of 100 is cut to 63.
    EXPECT_EQ(widget<Textbox>(2)->maxLength, 63);

    EXPECT_EQ(run("return form.getValue(a), form.getValue(b), form.getValue(t)"), "true|-5|1|hi");
    EXPECT_EQ(run("form.setValue(a, 1000) form.setValue(b, 39999) return form.getValue(a), form.getValue(b)"),
              "true|200|39999");
    // Three items exist already, so 196 labels bring the count to 199 and the next label gets
    // index 199, the last of 200. The spacer after it is refused by returning no value at all,
    // which select('#') shows as 0.
    EXPECT_EQ(run("for i = 1, 196 do form.addLabel() end return form.addLabel(), select('#', form.addSpacer(1, 1))"),
              "true|199|0");
    EXPECT_EQ(form()->getItemsCount(), 200);
    // Reading a missing item gives no values, while writing to one raises an error. Index 200 is
    // the first one past the end.
    EXPECT_EQ(run("return select('#', form.getValue(nil)), select('#', form.getValue(200))"), "true|0|0");
    EXPECT_EQ(run("form.setValue(200, 1)"), "false|Item doesn't exist");
}

TEST_F(LuaFormTest, CheckBoxReportsWhatItShowsAndChangesOnlyThroughSetValue)
{
    lua("got = {} build = function() c = form.addCheckbox(true, function(v) got[#got + 1] = tostring(v) end) end");
    ASSERT_NE(openForm(), nullptr);
    // Enter does not toggle the box: it reports the state shown, here true, and the picture stays
    // the same. Only the application changes the state.
    tap(KEY_ENTER);
    EXPECT_EQ(widget<Buttonbox>(0)->image, &Images::ConfirmSmall);
    EXPECT_EQ(run("return form.getValue(c), table.concat(got, ',')"), "true|1|true");

    // setValue changes the value and the picture without calling back, so got still has its one
    // entry. The two taps that follow both report false.
    EXPECT_EQ(run("form.setValue(c, false) return form.getValue(c), #got"), "true|0|1");
    EXPECT_EQ(widget<Buttonbox>(0)->image, &Images::RejectSmall);
    tap(KEY_ENTER);
    tap(KEY_ENTER);
    EXPECT_EQ(run("return table.concat(got, ',')"), "true|true,false,false");
    EXPECT_FALSE(widget<Buttonbox>(0)->selected);
}

TEST_F(LuaFormTest, SoftKeysShowTextsPicturesOrGreyedKeys)
{
    ASSERT_NE(openForm(), nullptr);
    // Key 5 starts with an empty text in state 1. A key with nothing on it gives no values, and
    // neither does setting a key number beyond 5.
    EXPECT_EQ(run("return form.getButton(5)"), "true||1");
    EXPECT_EQ(run("return select('#', form.getButton(2)), select('#', form.setButton(6, 'x'))"), "true|0|0");
    // An unknown picture name is shown as plain text, a missing state counts as 0 and greys the
    // key, state 2 gives the active picture, and 7 leaves the key blank. Lua counts the keys from
    // 1, the buttons array from 0.
    EXPECT_EQ(run("return form.setButton(1, ':nosuch', 1), form.setButton(2, 'Grey'), form.setButton(3, ':ok', 2), "
                  "form.setButton(4, 'Gone', 7)"),
              "true|1|1|1|1");
    FormLuaApp* app = form();
    EXPECT_EQ(app->buttons[0].type, BUTTON_TEXT);
    EXPECT_STREQ(static_cast<const String*>(app->buttons[0].content)->c_str(), ":nosuch");
    EXPECT_EQ(app->buttons[1].type, BUTTON_TEXT_ALT);
    EXPECT_EQ(app->buttons[2].type, BUTTON_ICON_ACTIVE);
    EXPECT_EQ(app->buttons[2].content, &Images::ConfirmSmall);
    EXPECT_EQ(app->buttons[3].type, BUTTON_NONE);
    EXPECT_EQ(run("return form.getButton(1)"), "true|:nosuch|1");
    EXPECT_EQ(run("return form.getButton(2)"), "true|Grey|0");
    // Only text can be read back: a key with a picture and a blank key both give no values.
    EXPECT_EQ(run("return select('#', form.getButton(3)), select('#', form.getButton(4))"), "true|0|0");
    // A text of 300 characters is refused with no return value, and key 5 keeps what it had.
    EXPECT_EQ(run("return form.setButton(5, string.rep('x', 300))"), "true");
    EXPECT_EQ(run("return form.getButton(5)"), "true||1");
}

TEST_F(LuaFormTest, KeysReachTheApplicationWhichMayKeepItsFormOpen)
{
    // Code 32 is the escape key. preventDefault works from inside the key callback, before the
    // form acts on the key by closing.
    lua("onKey = function(k) if k == 32 and keep then form.preventDefault() end end keep = true");
    ASSERT_NE(openForm(), nullptr);
    tap(KEY_ESC);
    EXPECT_NE(dynamic_cast<FormLuaApp*>(top()), nullptr);
    // The release arrives as a key with only the top bit set, which Lua sees as the signed number
    // -2147483648.
    EXPECT_EQ(calls(), "init 1 7,key 32,key -2147483648");

    // The application gets the menu key first, as key 128 in the final log, and the console opens
    // because nothing prevented it.
    tap(KEY_MENU);
    EXPECT_TRUE(consoleShown());
    tap(KEY_ESC);
    EXPECT_NE(dynamic_cast<FormLuaApp*>(top()), nullptr);

    lua("keep = false");
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    // The escape that closed the console is not in the log, because the form was not on top then.
    // The last escape has no release after it, since the form was gone by that time.
    EXPECT_EQ(calls(), "init 1 7,key 32,key -2147483648,key 128,key -2147483648,key 32,close");
}

TEST_F(LuaFormTest, ReinitRebuildsWithTheSubFormAndKeepsTheFocusedLine)
{
    // The labels contain the number passed to build, so a rebuilt line can be told from an old
    // one: L13 before the reinit, L33 after it.
    lua("build = function(n) for i = 1, 4 do form.addLink(nil, {label = 'L' .. n .. i}) end end");
    ASSERT_NE(openForm(9), nullptr);
    EXPECT_EQ(run("form.setFocusedRow(3) form.setButton(2, 'B', 1) return form.getFocusedRow()"), "true|3");
    EXPECT_EQ(run("form.reinit(3)"), "true");
    harness.step();
    // reinit(3) replaces the first number given to init and keeps the second one, 9, from the
    // opening. No close is reported in between.
    EXPECT_EQ(calls(), "init 1 9,init 3 9");
    EXPECT_EQ(form()->getItemsCount(), 4);
    EXPECT_STREQ(widget<LinkSmall>(0)->text.c_str(), "L31");
    // The focused row survives the rebuild, but the soft keys do not: key 2 is blank again and key
    // 5 is back to its empty text.
    EXPECT_EQ(run("return form.getFocusedRow(), form.getActiveForm()"), "true|3|1");
    EXPECT_EQ(form()->buttons[1].type, BUTTON_NONE);
    EXPECT_EQ(run("return form.getButton(5)"), "true||1");
}

TEST_F(LuaFormTest, ThePrintCallbackDrawsIntoTheClientArea)
{
    // The square covers pixels 0 to 3 of the client area, so its colour must show up just below
    // the title bar and not inside it.
    lua("onPrint = function(w, h) size = w .. 'x' .. h lcd.setColor(255, 0, 0) lcd.drawFilledRectangle(0, 0, 4, 4) end");
    FormLuaApp* app = openForm();
    ASSERT_NE(app, nullptr);
    harness.step(3);
    EXPECT_EQ(run("return size"), "true|" + std::to_string(app->width) + "x" + std::to_string(app->height));
    const QImage shown = harness.frame();
    EXPECT_EQ(shown.pixelColor(1, Form::TITLE_HEIGHT + 1).rgb() & 0xFFFFFFu, 0xFF0000u);
    EXPECT_NE(shown.pixelColor(1, Form::TITLE_HEIGHT - 4).rgb() & 0xFFFFFFu, 0xFF0000u);
    // Outside the print callback a drawing call raises no error; the script simply runs on to its
    // return.
    EXPECT_EQ(run("lcd.drawFilledRectangle(0, 0, 4, 4) return 'outside'"), "true|outside");
}

TEST_F(LuaFormTest, AFailingPrintCallbackStopsTheAppOpensTheConsoleThenClosesTheForm)
{
    lua("onPrint = function() error('boom') end");
    ASSERT_NE(openForm(), nullptr);
    harness.step();
    // The error stops the application and is logged at once, but the console gets 20 more steps to
    // appear. Closing it leaves one form, so the application's screen is gone as well.
    EXPECT_EQ(record()->status, 2);
    EXPECT_TRUE(ringHas("boom"));
    harness.step(20);
    ASSERT_TRUE(consoleShown());
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(LuaFormTest, ALoopingChangeCallbackIsStoppedLikeAnyCall)
{
    // Stopped by the budget: status 2; a callback that caught the stop is killed: status 4.
    struct Case {
        const char* loop;
        int status;
        bool killed;
    } cases[] = {
        {"while true do end", 2, false},
        {"pcall(function() while true do end end) while true do end", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        // Without this, a kill message from an earlier round could satisfy the check for this one.
        Lua::clearTextLines();
        // The round before left its application stopped, so this one starts with a newly loaded
        // application.
        loadApp(luaFormApp());
        lua(std::string("build = function() form.addLink(function() ") + c.loop + " end, {label = 'spin'}) end");
        ASSERT_NE(openForm(), nullptr);
        tap(KEY_ENTER);
        EXPECT_EQ(record()->status, c.status);
        EXPECT_EQ(ringHas("Script killed"), c.killed);
        harness.step(20);
        EXPECT_TRUE(consoleShown());
        tap(KEY_ESC);
        EXPECT_EQ(formsOpen(), 1);
    }
}

TEST_F(LuaFormTest, ChangesMadeByTheApplicationAreNotReportedBack)
{
    // Moving the choice from 1 to 2 reports s2, and that callback sets n to 2 * 10 = 20. If
    // setValue reported back, n20 would appear in got as well.
    lua("got = {} build = function() "
        "s = form.addSelectbox({'a', 'b', 'c'}, 1, false, function(i) got[#got + 1] = 's' .. i form.setValue(n, i * 10) end) "
        "n = form.addIntbox(0, 0, 100, 0, 0, 1, function(v) got[#got + 1] = 'n' .. v end) end");
    ASSERT_NE(openForm(), nullptr);
    tap(KEY_ENTER);
    tap(KEY_UP);
    EXPECT_EQ(run("return table.concat(got, ','), form.getValue(n)"), "true|s2|20");
    EXPECT_EQ(run("form.setValue(s, 3) return #got"), "true|1");
}

TEST_F(LuaFormTest, ASecondQuestionIsRefusedWhileOneIsOpen)
{
    lua("onKey = function(k) if k == 1 then answer = form.question('Sure?', 'Top', 'Below') end end");
    ASSERT_NE(openForm(), nullptr);
    // The key callback does not return while the question is open, yet steps still run, so the
    // release can be sent separately.
    harness.press(KEY_1);
    harness.step();
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    harness.release();
    harness.step();
    // The second question gives -1 at once instead of stacking another dialog. The first stays
    // open, and key 5 then answers it with 1.
    EXPECT_EQ(run("return form.question('Again?')"), "true|-1");
    tap(KEY_5);
    EXPECT_NE(dynamic_cast<FormLuaApp*>(top()), nullptr);
    EXPECT_EQ(run("return answer"), "true|1");
}

TEST_F(LuaFormTest, AppNotRunningOutsideCallbacksAndForeignFormsAreLeftAlone)
{
    ASSERT_NE(openForm(), nullptr);
    // Running the code directly on the state skips the set-up that run() does for an application,
    // so form calls have no running application to act for.
    lua_State* L = heldState();
    ASSERT_NE(luaL_dostring(L, "form.addLabel()"), LUA_OK);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("App not running!"), std::string::npos);
    // Takes the error message off again, so the shared stack is as it was before.
    lua_pop(L, 1);
    // A screen of another application: nothing is done for this one (and the screen, whose
    // registration cannot be found, closes).
    Lua::formPtr->appId += 1;
    EXPECT_EQ(run("return select('#', form.addLabel()), select('#', form.getActiveForm())"), "true|0|0");
    harness.step();
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(LuaFormTest, PictureNamesStayInsideTheDataFolder)
{
    // The first two names lead out of the data folder, one by going up and one by an absolute
    // path. Both end as the path ":" with no image, while the built-in name and the relative path
    // are accepted.
    lua("build = function() form.addIcon('../outside.png') form.addIcon('/etc/hosts') form.addIcon(':ok') "
        "form.addIcon('Apps/pic.png', {width = 40, height = 30, padding = 2}) end");
    ASSERT_NE(openForm(), nullptr);
    harness.step();
    EXPECT_STREQ(widget<Bitmapbox>(0)->path.c_str(), ":");
    EXPECT_EQ(widget<Bitmapbox>(0)->image, nullptr);
    EXPECT_STREQ(widget<Bitmapbox>(1)->path.c_str(), ":");
    EXPECT_EQ(widget<Bitmapbox>(2)->image, &Images::ConfirmSmall);
    EXPECT_STREQ(widget<Bitmapbox>(3)->path.c_str(), "./Apps/pic.png");
    // Its load counts against the application's own share of the loading threads.
    EXPECT_EQ(widget<Bitmapbox>(3)->application, appId());
    EXPECT_EQ(widget<Bitmapbox>(3)->instance, Lua::instanceOf(appId()));
    EXPECT_EQ(widget<Bitmapbox>(3)->height, 30);
}

TEST_F(LuaFormTest, AFormWhoseApplicationsWereReloadedClosesWithoutCallingThem)
{
    ASSERT_NE(openForm(), nullptr);
    loadApp(luaFormApp());
    // The application exists again after the load, so the old form cannot recognise its state by a
    // missing record.
    ASSERT_NE(record(), nullptr);
    tap(KEY_1);
    EXPECT_EQ(formsOpen(), 1);
    // This is the log of the new state. It stays empty because the old form closed on the key
    // without passing it on or reporting its close.
    EXPECT_EQ(calls(), "");
}

TEST_F(LuaFormTest, AFormWhoseApplicationsClosedClosesAtItsNextCheck)
{
    ASSERT_NE(openForm(), nullptr);
    harness.runOnFirmware([] { Lua::close(); });
    // No key is pressed here: the form has to notice by itself, within 25 steps, that its state is
    // gone.
    harness.step(25);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(LuaFormTest, TheImmediateFormOpensOncePerRegistrationFromTheMainPage)
{
    harness.open(new FormMainPage());
    ASSERT_NE(dynamic_cast<FormMainPage*>(top()), nullptr);
    // The 0 in the place of the menu number makes this an immediate form, which the main page
    // opens by itself and which reports 0 as its index.
    const std::string registration = "return system.registerForm(1, 0, 'Now', function(n) form.addLabel({label = 'x'}) end)";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(run(registration), "true|1");
        harness.step(3);
        FormLuaApp* shown = dynamic_cast<FormLuaApp*>(top());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->formIndex, 0);
        EXPECT_STREQ(shown->getTitle()->c_str(), "Now");
        EXPECT_EQ(run("return form.getActiveForm()"), "true|0");
        tap(KEY_ESC);
        // These extra steps give the main page time to open the form a second time if its
        // registration had outlived the first showing. The next round has to register it again.
        harness.step(5);
        EXPECT_NE(dynamic_cast<FormMainPage*>(top()), nullptr);
    }
}

// ---- Choice box ----

class LuaChoiceTest : public LuaFormTest
{
protected:
    Lua::LuaSelectbox* box() { return widget<Lua::LuaSelectbox>(0); }
    std::string picks() { return run("return table.concat(picks, ',')"); }
};

TEST_F(LuaChoiceTest, OptionsEndAtTheFirstElementThatIsNotAString)
{
    // The number 3 ends the list after two options. The start index 5 is then out of range, so the
    // box has index 0 and an empty text.
    lua("picks = {} build = function() s = form.addSelectbox({'a', 'b', 3}, 5, false, "
        "function(i) picks[#picks + 1] = i end) end");
    ASSERT_NE(openForm(), nullptr);
    EXPECT_EQ(run("return form.getValue(s)"), "true|0");
    EXPECT_STREQ(box()->text.c_str(), "");
    EXPECT_EQ(run("form.setValue(s, 2) return form.getValue(s)"), "true|2");
    tap(KEY_ENTER);
    // Option 2 is the last one, so Up neither wraps round nor reports anything.
    tap(KEY_UP);
    EXPECT_EQ(box()->index, 2);
    EXPECT_EQ(run("form.setValue(s, 3) return form.getValue(s)"), "true|0");
    EXPECT_EQ(picks(), "true|");
}

TEST_F(LuaChoiceTest, EscapeReturnsToTheSavedOptionAndReportsIt)
{
    lua("picks = {} build = function() s = form.addSelectbox({'a', 'b', 'c', 'd'}, 2, false, "
        "function(i) picks[#picks + 1] = i end) end");
    ASSERT_NE(openForm(), nullptr);
    tap(KEY_ENTER);
    tap(KEY_UP);
    tap(KEY_UP);
    // The third Up finds the box at option 4, the last, and is not reported. Escape then goes back
    // to the saved option 2, which is reported because the application has already been told of 3
    // and 4.
    tap(KEY_UP);
    EXPECT_EQ(box()->index, 4);
    tap(KEY_ESC);
    EXPECT_EQ(picks(), "true|3,4,2");
    EXPECT_FALSE(box()->editing);
    EXPECT_NE(dynamic_cast<FormLuaApp*>(top()), nullptr);
    EXPECT_STREQ(box()->text.c_str(), "b");
}

TEST_F(LuaChoiceTest, HeldEnterJumpsToTheFirstOptionAndASingleEnterEndsEditing)
{
    lua("picks = {} build = function() s = form.addSelectbox({'a', 'b', 'c'}, 3, false, "
        "function(i) picks[#picks + 1] = i end) end");
    ASSERT_NE(openForm(), nullptr);
    tap(KEY_ENTER);
    ASSERT_TRUE(box()->editing);
    harness.press(KEY_ENTER);
    // 50 steps are long enough to count as holding the key. The box jumps from 3 to 1 with a
    // single report, and letting go does not end the editing as a short press would.
    harness.step(50);
    harness.release();
    harness.step();
    EXPECT_TRUE(box()->editing);
    EXPECT_EQ(box()->index, 1);
    EXPECT_EQ(picks(), "true|1");

    tap(KEY_UP);
    tap(KEY_ENTER);
    EXPECT_FALSE(box()->editing);
    // Ending with Enter makes the current option the saved one, the one a later escape would
    // return to.
    EXPECT_EQ(box()->savedIndex, 2);
    EXPECT_STREQ(box()->text.c_str(), "b");
}

TEST_F(LuaChoiceTest, MenuIsConsumedWhileAChoiceBoxHasTheFocus)
{
    lua("build = function() form.addSelectbox({'a'}, 1, false) end");
    ASSERT_NE(openForm(), nullptr);
    // Tried twice, before and during editing. In neither case does the key open the console or
    // reach the application.
    tap(KEY_MENU);
    tap(KEY_ENTER);
    tap(KEY_MENU);
    EXPECT_NE(dynamic_cast<FormLuaApp*>(top()), nullptr);
    EXPECT_EQ(harness.manager()->helpArmed, false);
    EXPECT_EQ(calls().find("key 128"), std::string::npos);
}

TEST_F(LuaChoiceTest, TheListScreenReportsOnlyAChange)
{
    // The third argument, true, makes Enter open a separate list screen instead of editing in
    // place.
    lua("picks = {} build = function() s = form.addSelectbox({'a', 'b', 'c'}, 2, true, "
        "function(i) picks[#picks + 1] = i end) end");
    ASSERT_NE(openForm(), nullptr);
    tap(KEY_ENTER);
    auto* list = dynamic_cast<Lua::LuaFormSelectbox*>(top());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getComponent()->getComponentsCount(), 3);
    // The list counts its focus from 0, so option 2 has index 1. Confirming it unchanged reports
    // nothing.
    EXPECT_EQ(list->getComponent()->getFocusIndex(), 1);
    tap(KEY_ENTER);
    EXPECT_EQ(picks(), "true|");
    tap(KEY_ENTER);
    tap(KEY_UP);
    tap(KEY_5);
    EXPECT_NE(dynamic_cast<FormLuaApp*>(top()), nullptr);
    EXPECT_EQ(picks(), "true|3");
    EXPECT_EQ(run("return form.getValue(s)"), "true|3");
    tap(KEY_ENTER);
    // Leaving the list by escape keeps option 3 and adds no report.
    tap(KEY_ESC);
    EXPECT_EQ(picks(), "true|3");
}

// ---- Menu links ----

TEST_F(LuaFormTest, EveryFormOfAMenuGetsALinkInFormOrder)
{
    // Form 2 is registered first, yet its link must come second. Registering form 1 again moves it
    // to menu 3, which is why menu 1 adds no link below.
    EXPECT_EQ(run("system.registerForm(2, 3, 'Two', initForm) system.registerForm(1, 3, 'One', initForm)"), "true");
    Frame frame(320, 185, 5, true, true);
    Lua::appendLuaLinks(&frame, 0);
    Lua::appendLuaLinks(&frame, 1);
    EXPECT_EQ(frame.getComponentsCount(), 0);
    Lua::appendLuaLinks(&frame, 3);
    ASSERT_EQ(frame.getComponentsCount(), 2);
    auto* first = static_cast<Lua::LuaLink*>(frame.getComponent(0));
    auto* second = static_cast<Lua::LuaLink*>(frame.getComponent(1));
    EXPECT_STREQ(first->label.c_str(), "One");
    EXPECT_EQ(first->formIndex, 1);
    EXPECT_STREQ(second->label.c_str(), "Two");
    EXPECT_EQ(second->formIndex, 2);
    EXPECT_EQ(second->appId, appId());
}

TEST_F(LuaFormTest, AStoppedApplicationsLinkOpensItsFormWhichShowsTheConsoleAndCloses)
{
    lua("fail = true");
    harness.step();
    ASSERT_EQ(record()->status, 2);
    Lua::LuaLink link("First", -1, appId(), 1, &Images::App);
    // The link belongs to no frame, so its click is called directly, on the firmware thread
    // because it opens a form.
    harness.runOnFirmware([&link] { link.buttonClicked(KEY_ENTER, 1); });
    ASSERT_NE(dynamic_cast<FormLuaApp*>(top()), nullptr);
    harness.step(21);
    EXPECT_TRUE(consoleShown());
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

} // namespace

namespace {

TEST_F(LuaFormTest, TheTitleCanBeSetAndRemoved)
{
    FormLuaApp* app = openForm();
    ASSERT_NE(app, nullptr);
    const int withTitle = app->height;
    EXPECT_EQ(run("return form.setTitle('')"), "true|true");
    EXPECT_EQ(app->getTitle(), nullptr);
    // Without a title the form gains the height of the title bar, and its content has to grow with
    // it. Setting a title again takes the same height back.
    EXPECT_EQ(app->height, withTitle + Form::TITLE_HEIGHT);
    EXPECT_EQ(app->getComponent()->height, app->height);
    EXPECT_EQ(run("return form.setTitle('Second')"), "true|true");
    ASSERT_NE(app->getTitle(), nullptr);
    EXPECT_STREQ(app->getTitle()->c_str(), "Second");
    EXPECT_EQ(app->height, withTitle);
}

TEST_F(LuaFormTest, AudioFileChoosersShowAndKeepTheNamesTheApplicationSet)
{
    lua("got = {} build = function() b = form.addAudioFilebox('b.wav', function(v) got[#got + 1] = v end) "
        "a = form.addAudioFilebox('a.wav') n = form.addAudioFilebox('') end");
    ASSERT_NE(openForm(), nullptr);
    EXPECT_EQ(run("return form.getValue(b), form.getValue(a), form.getValue(n)"), "true|b.wav|a.wav|");
    EXPECT_STREQ(widget<FileSelectbox>(0)->shownText(), "b.wav");
    // The new name sorts before the other two and must not shift what they hold. Setting it does
    // not call back either.
    EXPECT_EQ(run("form.setValue(n, '0.wav') return form.getValue(b), form.getValue(a), form.getValue(n), #got"),
              "true|b.wav|a.wav|0.wav|0");
}

TEST_F(LuaFormTest, InputChoosersTakeAndGiveCopiesOfSwitchItems)
{
    // nil makes an unassigned input. The second argument says whether proportional inputs are
    // allowed; it is false for j, so the proportional P1 given to it is stored as not
    // proportional.
    lua("got = {} build = function() i = form.addInputbox(nil, true, function(v) got[#got + 1] = v end) "
        "j = form.addInputbox(system.createSwitch('P1', 'P'), false) end");
    ASSERT_NE(openForm(), nullptr);
    const Inputbox* first = widget<Inputbox>(0);
    EXPECT_TRUE(first->item.isProportionalAllowed());
    EXPECT_FALSE(widget<Inputbox>(1)->item.isProportionalAllowed());
    EXPECT_FALSE(widget<Inputbox>(1)->item.isProportional());
    // The value handed to Lua has the same metatable as one from createSwitch, so it can be used
    // wherever a switch item is accepted.
    EXPECT_EQ(run("local v = form.getValue(i) return getmetatable(v) == getmetatable(system.createSwitch('P1', 'P')), "
                  "system.getSwitchInfo(v).assigned"),
              "true|true|false");
    // run() puts "true|" in front of its results. substr(5) removes those five characters, so that
    // both sides compare the assigned flag alone.
    EXPECT_EQ(run("form.setValue(i, form.getValue(j)) return system.getSwitchInfo(form.getValue(i)).assigned"),
              "true|" + run("return system.getSwitchInfo(form.getValue(j)).assigned").substr(5));
    EXPECT_EQ(run("form.setValue(i, nil) return system.getSwitchInfo(form.getValue(i)).assigned, #got"),
              "true|false|0");
}

// ---- Modal screens opened from the application's screen ----

TEST_F(LuaFormTest, ThePowerKeyDuringAQuestionClosesItAndTheFormThenPowersOff)
{
    Model::startEditing();
    // A recognisable model name, file name and user name let the test find them later in the files
    // written at power-off.
    config.model.name.assign("LuaPower");
    std::strcpy(config.model.fileName, "0001Lua.jsn");
    config.model.state = 4;
    config.model.finishEditing(false);
    config.setUserName("Pilot");
    lua("onKey = function(k) if k == 1 then answer = form.question('Sure?') after = true end end");
    ASSERT_NE(openForm(), nullptr);
    tap(KEY_1);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    harness.press(KEY_POWER);
    harness.step(2);
    harness.release();
    harness.step();
    ASSERT_NE(dynamic_cast<FormPower*>(top()), nullptr);
    // The question ends with 0 and the waiting callback runs to its end before the form closes.
    // The release of key 1 is missing from the log because the question was on top by then.
    EXPECT_EQ(run("return answer, after, table.concat(calls, ',')"), "true|0|true|init 1 7,key 1,close");
    tap(KEY_5);
    harness.step(10);
    EXPECT_TRUE(Config::isTurningOff());
    EXPECT_FALSE(Lua::isActive());
    EXPECT_NE(harness.dataDir().read("Config.jsn").find("Pilot"), std::string::npos);
    EXPECT_NE(harness.dataDir().read("Model/0001Lua.jsn").find("LuaPower"), std::string::npos);
    // The configuration is shared, so the model edited above is replaced by a new one before other
    // tests use it.
    Model fresh(config.getChannels());
    Model::startEditing();
    config.model = fresh;
    config.model.finishEditing(false);
}

TEST_F(LuaFormTest, ReloadInTheConsoleOfAFormRetiresTheFormWithoutCallingTheNewState)
{
    ListedInModel listed(appId());
    ASSERT_NE(openForm(), nullptr);
    tap(KEY_MENU);
    ASSERT_TRUE(consoleShown());
    // Key 3 in the console asks whether to reload, and key 5 confirms. The console stays on top
    // while the form beneath it is already detached from Lua.
    tap(KEY_3);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    ASSERT_TRUE(consoleShown());
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(Lua::formPtr, nullptr);
    tap(KEY_ESC);
    harness.step(2);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(calls(), "");
}

TEST_F(LuaFormTest, AReloadDuringAQuestionRetiresTheStateUnderTheWaitingCallback)
{
    ListedInModel listed(appId());
    lua("onKey = function(k) if k == 1 then answer = form.question('Sure?') after = answer end end");
    ASSERT_NE(openForm(), nullptr);
    const LuaGate::StateId before = LuaGate::identity();
    tap(KEY_1);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    // The step carries out the reload while the key callback is still waiting for its answer, so
    // the identity changes before key 5 is pressed.
    Lua::setReloadRequest();
    harness.step();
    EXPECT_NE(LuaGate::identity(), before);
    tap(KEY_5);
    harness.step(25);
    EXPECT_EQ(formsOpen(), 1);
    // The new state's application was never called by the old screen.
    EXPECT_EQ(calls(), "");
    // Whatever the old callback assigned after its question stayed in the old state, so the new
    // one sees nil.
    EXPECT_EQ(run("return after"), "true|nil");
}

// ---- Pictures ----

TEST_F(LuaFormTest, GoldenRowOfThreeWidgetsAndAChoiceBoxBeingEdited)
{
    // The row itself takes item index 0 and its three widgets take 1 to 3, which makes the second
    // choice box item 5. Counted as lines from 1, that box is row 3.
    lua("build = function() form.addRow(3) form.addLabel({label = 'Gain'}) "
        "form.addIntbox(25, 0, 100, 50, 1, 1, nil, {label = '%'}) form.addCheckbox(true) "
        "form.addSelectbox({'Low', 'Mid', 'High'}, 2, false, nil, {alignRight = false}) "
        "form.addSelectbox({'Low', 'Mid', 'High'}, 3, false) end");
    ASSERT_NE(openForm(), nullptr);
    EXPECT_EQ(run("form.setFocusedRow(3)"), "true");
    tap(KEY_ENTER);
    tap(KEY_DOWN);
    ASSERT_TRUE(widget<Lua::LuaSelectbox>(5)->editing);
    // Gives the screen time to repaint the edited option before the picture is compared.
    harness.step(3);
    expectGolden(harness.frame(), "LuaFormRowAndChoice.png");
}

TEST_F(LuaFormTest, GoldenMenuWithAFocusedLuaLink)
{
    // The fixture's application already has one form in this menu, so with the plain link in front
    // the frame holds three links.
    EXPECT_EQ(run("system.registerForm(2, 1, 'Second', initForm)"), "true");
    auto* screen = new WidgetScreen();
    screen->frame->addComponent(new Link("Model", -1, nullptr, &Images::App));
    Lua::appendLuaLinks(screen->frame, 1);
    ASSERT_EQ(screen->frame->getComponentsCount(), 3);
    harness.open(screen);
    // Index 2 is the last link, the one for the form registered here. Moving the focus there must
    // leave the plain link at index 0 without it.
    harness.runOnFirmware([screen] { screen->frame->setFocus(true, 2); });
    harness.step(3);
    EXPECT_EQ(screen->frame->getFocusIndex(), 2);
    EXPECT_TRUE(screen->frame->getComponent(2)->isFocused());
    EXPECT_FALSE(screen->frame->getComponent(0)->isFocused());
    expectGolden(harness.frame(), "LuaLinkFocused.png");
}

} // namespace
