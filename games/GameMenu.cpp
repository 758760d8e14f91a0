/*
 * Builds a game's menu frame in two calls, with the caller's own rows added in between, and later
 * shows or hides it. A null menu counts as hidden and is left alone, so both of those calls work
 * before a menu has been built.
 */
#include "games/GameMenu.h"

#include "graphics/Font.h"
#include "ui/Form.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"

Frame* beginGameMenu(short width, short height)
{
    auto* menu = new Frame(width, height, 5, true, true);
    menu->setBorder(BORDER_ROUNDED);
    return menu;
}

void endGameMenu(Form* form, Frame* menu, short x, short y, int focusRow,
                 void (*changed)(void* context, FormComponent* sender), void* context)
{
    auto* level = new Row(2);
    level->addComponent(new Label("Level", FONT_NORMAL));
    auto* box = new Intbox(1, 5, 2, 1, 1, nullptr, FONT_NORMAL);
    box->setCallback(changed, context);
    level->addComponent(box);
    menu->addComponent(level);
    menu->addComponent(new LinkSmall("Quit ", -1, FONT_NORMAL));
    menu->addComponent(new Spacer(-1, 30));
    form->setComponent(menu);
    form->frameX = x;
    form->frameY = y;
    form->flags |= Form::FLAG_WIDGETS_ON_TOP;
    // Focused last, when the rows that `focusRow` can point to are in the frame.
    menu->setFocus(true, focusRow);
}

bool gameMenuShown(const Frame* menu)
{
    return menu && menu->isVisible();
}

void showGameMenu(Frame* menu, bool shown)
{
    if (!menu)
        return;
    menu->setVisible(shown);
    if (shown && !menu->isFocused())
        menu->setFocus(true, menu->getFocusIndex());
}
