/*
 * Checks that a screen registered from a Lua script gets a row in the games menu after the
 * built-in games and opens from there. The script registers before the menu is created; the first
 * argument, 2, must come back as the opened screen's formIndex.
 */
#include "games/FormGames.h"
#include "lua/screens/FormLuaApp.h"
#include "tests/lua/LuaFormFixture.h"
#include "ui/Frame.h"
#include "ui/widgets/Link.h"

namespace {

class GamesMenuLua : public LuaFormFixture
{
};

} // namespace

TEST_F(GamesMenuLua, AnApplicationScreenForTheGamesMenuFollowsTheFourGames)
{
    EXPECT_EQ(run("system.registerForm(2, 7, 'Puzzle', initForm)"), "true");
    auto* menu = new FormGames();
    harness.open(menu);
    Frame* frame = menu->getComponent();
    ASSERT_EQ(frame->getComponentsCount(), 5);
    EXPECT_STREQ(static_cast<Link*>(frame->getComponent(3))->label.c_str(), "Chess");
    EXPECT_STREQ(static_cast<Link*>(frame->getComponent(4))->label.c_str(), "Puzzle");
    harness.runOnFirmware([frame] { frame->setFocus(true, 4); });
    tap(KEY_ENTER);
    auto* screen = dynamic_cast<FormLuaApp*>(top());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->formIndex, 2);
}
