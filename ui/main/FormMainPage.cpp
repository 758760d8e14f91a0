#include "ui/main/FormMainPage.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "settings/Config.h"

// Stand-in: the active model's name in the middle of the page; the tiles, menus and quick
// settings come with the main page itself.
FormMainPage::FormMainPage()
{
    flags &= static_cast<uint8_t>(~FLAG_BUTTONS_SHOWN);
}

bool FormMainPage::buttonClicked(ButtonCode, int)
{
    return false;
}

void FormMainPage::printForm(DisplayAdapter* view)
{
    setColor(view, CR_BACKGROUND);
    view->filledRectangle(0, 0, view->getWidth(), view->getHeight());
    setColor(view, CR_TEXT);
    const char* name = config.model.name.c_str();
    const int textWidth = Font::getFontWidth(FONT_BIG, name, -1);
    view->string((view->getWidth() - textWidth) / 2, (view->getHeight() - Font::getFontHeight(FONT_BIG)) / 2, name,
                 FONT_BIG);
}
