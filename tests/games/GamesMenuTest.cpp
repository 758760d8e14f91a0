/*
 * Walks through the games menu as a user would: it opens each game from its row, checks the first
 * reactions to keys and stick, and returns to the menu. The fixture's top gives the form in front,
 * so a dynamic_cast on it tells which game has opened. Snake and Tetris close on escape, while
 * Chess and Gomoku use that key for their own menu and close through its quit row.
 */
#include "games/FormChess.h"
#include "games/FormGames.h"
#include "games/FormGomoku.h"
#include "games/FormSnake.h"
#include "games/FormTetris.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/games/GameHarness.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/main/MenuTable.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GamesMenu : public GameHarness
{
protected:
    FormGames* openMenu()
    {
        // Creates the menu through its entry in the main menu's table, so that entry is tested
        // too. The cast relies on entry 47 creating a FormGames.
        auto* menu = static_cast<FormGames*>(MenuCodes[47](nullptr));
        harness.open(menu);
        return menu;
    }
    // Focuses row `row` of the menu and opens it.
    void openRow(FormGames* menu, int row)
    {
        harness.runOnFirmware([&] { menu->getComponent()->setFocus(true, row); });
        tap(KEY_ENTER);
    }
};

} // namespace

TEST_F(GamesMenu, ListsTheFourGamesUnderItsTitle)
{
    FormGames* menu = openMenu();
    ASSERT_EQ(top(), menu);
    EXPECT_FALSE(menu->buttonsShown());
    ASSERT_NE(menu->getTitle(), nullptr);
    // The texts are compared, not the pointers.
    EXPECT_STREQ(menu->getTitle()->c_str(), locale.get(510)->c_str());
    EXPECT_EQ(menu->getTimeout(), 0);
    Frame* frame = menu->getComponent();
    std::vector<std::string> rows;
    for (int i = 0; i < frame->getComponentsCount(); ++i)
        rows.push_back(static_cast<Link*>(frame->getComponent(i))->label.c_str());
    EXPECT_EQ(rows, (std::vector<std::string>{"Snake", "Tetris", "Gomoku", "Chess"}));
    EXPECT_EQ(frame->getFocusIndex(), 0);
    tap(KEY_ESC);
    // One more step after the tap lets the closed form give way to the one below.
    harness.step();
    EXPECT_NE(top(), menu);
}

TEST_F(GamesMenu, EveryRowOpensItsGameAndEscapeComesBack)
{
    FormGames* menu = openMenu();
    openRow(menu, 0);
    EXPECT_NE(dynamic_cast<FormSnake*>(top()), nullptr);
    tap(KEY_ESC);
    harness.step();
    ASSERT_EQ(top(), menu);

    openRow(menu, 1);
    EXPECT_NE(dynamic_cast<FormTetris*>(top()), nullptr);
    tap(KEY_ESC);
    harness.step();
    ASSERT_EQ(top(), menu);

    // Chess shows its menu first: escape hides it and shows it again, and the rotary keys still
    // reach "Quit ", which closes the game.
    openRow(menu, 3);
    auto* chess = dynamic_cast<FormChess*>(top());
    ASSERT_NE(chess, nullptr);
    EXPECT_TRUE(chess->menuShown());
    tap(KEY_ESC);
    EXPECT_FALSE(chess->menuShown());
    tap(KEY_ESC);
    EXPECT_TRUE(chess->menuShown());
    // Stops as soon as the quit row has the focus; the limit of 8 keeps a missing row from looping
    // forever.
    for (int i = 0; i < 8 && chess->getComponent()->getFocusIndex() != FormChess::ROW_QUIT; ++i)
        tap(KEY_UP);
    EXPECT_EQ(chess->getComponent()->getFocusIndex(), FormChess::ROW_QUIT);
    tap(KEY_ENTER);
    harness.step();
    ASSERT_EQ(top(), menu);

    // Gomoku shows its menu first: "Quit " closes the game.
    openRow(menu, 2);
    auto* gomoku = dynamic_cast<FormGomoku*>(top());
    ASSERT_NE(gomoku, nullptr);
    EXPECT_TRUE(gomoku->menuShown());
    EXPECT_EQ(gomoku->state, FormGomoku::STATE_NO_GAME);
    tap(KEY_ESC);
    EXPECT_FALSE(gomoku->menuShown());
    tap(KEY_ESC);
    EXPECT_TRUE(gomoku->menuShown());
    // From the first row two steps reach the quit row, and the board's cursor must not move with
    // them.
    tap(KEY_UP);
    tap(KEY_UP);
    EXPECT_EQ(gomoku->getComponent()->getFocusIndex(), FormGomoku::ROW_QUIT);
    EXPECT_EQ(gomoku->cursorX, 7) << "the menu takes the rotary keys";
    tap(KEY_ENTER);
    harness.step();
    EXPECT_EQ(top(), menu);
}

TEST_F(GamesMenu, SnakeFollowsTheStickOfTheCurrentMode)
{
    FormGames* menu = openMenu();
    openRow(menu, 0);
    auto* snake = dynamic_cast<FormSnake*>(top());
    ASSERT_NE(snake, nullptr);
    // The snake's starting direction is read rather than assumed, so the test picks a push that
    // turns it either way.
    const int start = snake->direction;
    // A push at right angles to the current direction, on the stick each mode reads.
    const bool vertical = start == 0 || start == 2;
    harness.runOnFirmware([] { config.setMode(SENDER_MODE2); });
    // For direction 0 or 2 the push goes to slot 3, otherwise to slot 2. SENDER_MODE2, called mode
    // 1 in the message because modes are counted from 0 there, reads neither slot.
    harness.inputs().set(vertical ? 3 : 2, 4000);
    harness.step(2);
    EXPECT_EQ(snake->direction, start) << "mode 1 reads slots 0 and 1";
    harness.runOnFirmware([] { config.setMode(SENDER_MODE1); });
    harness.step();
    // The same push counts once the mode is changed: right gives direction 1, up gives 0.
    EXPECT_EQ(snake->direction, vertical ? 1 : 0);
    harness.inputs().set(vertical ? 3 : 2, 0);
    // The rotary keys reach the game past its empty root frame.
    const int before = snake->direction;
    tap(KEY_UP);
    // A rotary step adds one to the direction, and 3 wraps round to 0.
    EXPECT_EQ(snake->direction, (before + 1) % 4);
}

TEST_F(GamesMenu, GomokuShowsBusyBeforeTheComputerAnswers)
{
    FormGames* menu = openMenu();
    openRow(menu, 2);
    auto* game = dynamic_cast<FormGomoku*>(top());
    ASSERT_NE(game, nullptr);
    tap(KEY_ENTER);
    ASSERT_FALSE(game->menuShown());
    EXPECT_EQ(game->state, FormGomoku::STATE_USER);
    EXPECT_STREQ(game->status.c_str(), "Your turn      ");
    EXPECT_EQ(game->cursorX, 7);
    EXPECT_EQ(game->cursorY, 7);

    // The key is held over single steps so that the state between the two moves can be seen: the
    // first step places the cross and shows "Busy", the next lets the computer search.
    harness.press(KEY_ENTER);
    harness.step();
    EXPECT_EQ(game->board[7][7], 1);
    EXPECT_STREQ(game->status.c_str(), "Busy");
    int circles = 0;
    for (auto& row : game->board)
        for (uint8_t v : row)
            circles += v == 2;
    EXPECT_EQ(circles, 0) << "the search waits until \"Busy\" has been painted";
    harness.step();
    harness.release();
    harness.step();
    EXPECT_EQ(game->state, FormGomoku::STATE_USER);
    EXPECT_STREQ(game->status.c_str(), "Your turn      ");
    int placed = 0;
    // Looks at the 3 by 3 block around the centre; its middle holds the cross, so the circle must
    // be on one of the eight neighbours.
    for (int r = 6; r <= 8; ++r)
        for (int c = 6; c <= 8; ++c)
            placed += game->board[r][c] == 2;
    EXPECT_EQ(placed, 1) << "the circle goes next to the cross";
}

TEST_F(GamesMenu, TheLevelBoxSetsTheSearchDepth)
{
    auto* game = new FormGomoku();
    harness.open(game);
    EXPECT_EQ(game->depth, 5);
    auto* row = static_cast<Row*>(game->getComponent()->getComponent(FormGomoku::ROW_LEVEL));
    auto* box = static_cast<Intbox*>(row->getComponent(1));
    // The first step moves the focus to the level row. After ENTER the same keys change the value.
    tap(KEY_UP);
    ASSERT_EQ(game->getComponent()->getFocusIndex(), FormGomoku::ROW_LEVEL);
    tap(KEY_ENTER);
    // More steps are made than the range allows, so both limits are tested as well. The depth is
    // the level plus 3: level 5 gives 8 and level 1 gives 4, which puts the initial depth of 5 at
    // level 2.
    for (int i = 0; i < 4; ++i)
        tap(KEY_UP);
    EXPECT_EQ(box->selectedValue(), 5);
    EXPECT_EQ(game->depth, 8);
    for (int i = 0; i < 6; ++i)
        tap(KEY_DOWN);
    EXPECT_EQ(box->selectedValue(), 1);
    EXPECT_EQ(game->depth, 4);
    EXPECT_TRUE(game->menuShown());
}
