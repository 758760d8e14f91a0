#include "ui/widgets/WidgetPaint.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Locale.h"
#include "ui/FormComponent.h"
#include "ui/FormManager.h"

namespace WidgetPaint {

void useRole(DisplayAdapter* view, ColorRole role, unsigned alpha)
{
    view->setColor((GetColor(role) & 0x00FFFFFFu) | (alpha << 24));
}

Font_Enum useTextRole(DisplayAdapter* view, Font_Enum font, bool focused)
{
    useRole(view, focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
    return reversed(font, focused);
}

int textWidth(Font_Enum font, const char* text)
{
    return Font::getFontWidth(font, text, -1);
}

const char* noneText()
{
    String* text = locale.get(25);
    return text ? text->c_str() : "...";
}

void editedField(DisplayAdapter* view, int x, int w, int h, const char* text, Font_Enum font)
{
    useRole(view, CR_EDIT);
    view->filledRectangle(x > 0 ? x - 1 : 0, 0, static_cast<unsigned>(w > 0 ? w : 0), static_cast<unsigned>(h > 0 ? h : 0));
    useRole(view, CR_EDIT_TEXT);
    view->string(x, 0, text, font | FONT_REVERSED);
}

void notify(FormComponent* widget)
{
    if (widget->callback)
        widget->callback(widget->context, widget);
}

bool consume()
{
    FormComponent::preventDefault();
    return true;
}

void waitForRelease()
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->waitRelease = true;
}

void twoDigits(String& out, int value)
{
    out.clear();
    out.int2string(value, 0, 2, '.', true);
}

} // namespace WidgetPaint
