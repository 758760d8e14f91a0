/*
 * Builds a menu frame with one link for each row of a table that pairs a label with a form
 * factory, then has Lua append its links after them. Another built-in game needs only a further
 * table row. Escape removes the form, and other keys are reported as unhandled.
 */
#include "games/FormGames.h"

#include "games/FormChess.h"
#include "games/FormGomoku.h"
#include "games/FormSnake.h"
#include "games/FormTetris.h"
#include "lua/state/Lua.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/widgets/Link.h"

namespace {

constexpr int cMESSAGE_GAMES = 510;
constexpr int cMENU_GAMES = 7;

struct GameEntry
{
    const char* label;
    FormFactory factory;
};

const GameEntry cGAMES[] = {
    {"Snake", FormSnake::instance},
    {"Tetris", FormTetris::instance},
    {"Gomoku", FormGomoku::instance},
    {"Chess", FormChess::instance},
};

} // namespace

FormGames::FormGames()
{
    setDisableButtons(true);
    setTitle(locale.get(cMESSAGE_GAMES));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    for (const GameEntry& game : cGAMES) {
        auto* link = new Link(game.label, -1, game.factory, nullptr);
        // A non-zero result means the frame did not take the link, so it is deleted here.
        if (frame->addComponent(link) != 0)
            delete link;
    }
    Lua::appendLuaLinks(frame, cMENU_GAMES);
    setComponent(frame);
    frame->setFocus(true, 0);
}

Form* FormGames::instance(void*)
{
    return new FormGames();
}

bool FormGames::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ESC)
        return false;
    removeForm();
    return true;
}
