/*
 * Drives the script console by its keys: clearing the text, switching the collector trace, and
 * reloading the applications after a question. Before each test, one printed line and one error
 * line are written, then the console opens over the main page. The tests check the effect through
 * the script engine's own text lines and flags.
 */
#include "lua/screens/FormLuaDebug.h"
#include "lua/state/Lua.h"
#include "tests/ui/DialogFixture.h"

namespace {

class FormLuaDebugTest : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        harness.runOnFirmware([] {
            // Text lines and the trace flag belong to the engine, not to the form, so they would
            // carry over from an earlier test.
            Lua::clearTextLines();
            Lua::setGCDebug(false);
            writestring("printed\n", false);
            lua_writestringerror("%s\n", "failed");
        });
        harness.open(new FormLuaDebug());
    }

    void TearDown() override
    {
        harness.runOnFirmware([] { Lua::close(); });
    }

    FormLuaDebug* console() { return top<FormLuaDebug>(); }
};

TEST_F(FormLuaDebugTest, ClearAndTraceKeys)
{
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_STREQ(console()->getTitle()->c_str(), "Console");
    EXPECT_STREQ(Lua::getTextLine(8), "printed");
    EXPECT_STREQ(Lua::getTextLine(9), "failed");
    tap(KEY_1);
    EXPECT_TRUE(Lua::getGCDebug());
    EXPECT_EQ(console()->buttons[0].type, BUTTON_ICON_ACTIVE);
    tap(KEY_1);
    EXPECT_FALSE(Lua::getGCDebug());
    EXPECT_EQ(console()->buttons[0].type, BUTTON_ICON);
    tap(KEY_4);
    EXPECT_STREQ(Lua::getTextLine(8), "");
    EXPECT_STREQ(Lua::getTextLine(9), "");
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(FormLuaDebugTest, ReloadAfterYesClosesToTheMainPage)
{
    tap(KEY_3);
    ASSERT_EQ(formsOpen(), 3);
    // Escape answers no: the question closes and the console must not count as reloaded.
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 2);
    EXPECT_FALSE(console()->reloaded);
    tap(KEY_3);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_TRUE(console()->reloaded);
    EXPECT_TRUE(Lua::isActive());
    EXPECT_STREQ(Lua::getTextLine(9), "");
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
}

} // namespace
