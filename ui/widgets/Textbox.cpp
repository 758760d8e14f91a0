/*
 * Shows a text beside an edit icon and opens a dialog to change it on KEY_ENTER. The dialog gets a
 * pointer to the box's own text and the length limit, so the box must outlive it.
 */
#include "ui/widgets/Textbox.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>

using namespace WidgetPaint;

Textbox::Textbox(const String& t, short limit, Font_Enum f) : FormComponent(true), font(f), text(t), maxLength(limit)
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), 10);
}

Textbox::Textbox(short limit, Font_Enum f) : Textbox(String(""), limit, f) {}

Textbox::~Textbox() = default;

bool Textbox::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormTextbox(&text, maxLength, false), true);
    // Called whatever the dialog's answer: the screen reads the text itself.
    notify(this);
    returnFocus();
    return consume();
}

void Textbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    const Font_Enum f = useTextRole(view, font, focused);
    const int viewWidth = view->getWidth();
    int area = viewWidth - padding;
    if (isFocusable()) {
        const Image& icon = Images::EditIcon;
        const int iconX = viewWidth - icon.width - padding / 2;
        view->bitmap(icon, iconX, Font::getFontHeight(font) / 2 - icon.height / 2, f);
        // The text keeps clear of the icon. With a view 128 wide, padding 10 and an icon 12 wide,
        // iconX is 111 and area 106; without the icon, area is 118.
        area = iconX - padding / 2;
    }
    DisplayAdapter child(view);
    child.setDimensions(0, 0, static_cast<unsigned short>(extent(area)), view->getHeight());
    // Right-aligned within the area; a longer text starts at 0 so that its beginning shows.
    child.string(std::max(0, area - textWidth(font, text.c_str())), 0, text, f);
}
