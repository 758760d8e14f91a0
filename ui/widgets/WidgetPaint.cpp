/*
 * Gives widgets their role colours, a few ready-made shapes and the shared endings of key
 * handling. The shapes set the view's colour and leave their last one set, so a caller must choose
 * its own colour again before it goes on drawing.
 */
#include "ui/widgets/WidgetPaint.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Locale.h"
#include "ui/FormComponent.h"
#include "ui/FormManager.h"

namespace WidgetPaint {

void useRole(DisplayAdapter* view, ColorRole role, unsigned alpha)
{
    // The top byte of the role's colour is replaced by alpha: 0xFF102030 with alpha 0x60 becomes
    // 0x60102030.
    view->setColor((GetColor(role) & 0x00FFFFFFu) | (alpha << 24));
}

// Sets the view's colour besides choosing the font, so it must run before the text is drawn.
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
    // The box starts one pixel left of the text to leave a margin. The lengths are unsigned, so
    // negative ones are cut to 0 first.
    view->filledRectangle(x > 0 ? x - 1 : 0, 0, static_cast<unsigned>(w > 0 ? w : 0), static_cast<unsigned>(h > 0 ? h : 0));
    useRole(view, CR_EDIT_TEXT);
    view->string(x, 0, text, font | FONT_REVERSED);
}

void focusFrame(DisplayAdapter* view, int height)
{
    useRole(view, CR_HIGHLIGHT);
    view->rectangle(0, 0, view->getWidth(), extent(height));
    // The inner frame loses one pixel on each side; extent keeps a height of 1 from wrapping to a
    // huge length.
    view->rectangle(1, 1, extent(view->getWidth() - 2), extent(height - 2));
}

void liveMarker(DisplayAdapter* view, int x, int y, ColorRole centre, ColorRole lines)
{
    useRole(view, CR_BACKGROUND);
    view->filledRectangle(x - 4, y - 4, 9, 9);
    useRole(view, centre);
    view->filledRectangle(x - 1, y - 1, 3, 3);
    // Drawn last, so the cross runs over the centre square and reaches beyond the cleared 9 x 9
    // area.
    useRole(view, lines);
    view->line(x - 9, y, x + 9, y);
    view->line(x, y - 9, x, y + 9);
    view->circle(x, y, 5);
}

void curvePoint(DisplayAdapter* view, int x, int y, bool selected)
{
    if (selected) {
        useRole(view, CR_EDIT);
        view->filledRectangle(x - 4, y - 4, 9, 9);
        view->circle(x, y, 5);
    } else {
        useRole(view, CR_HIGHLIGHT);
        view->rectangle(x - 2, y - 2, 5, 5);
    }
    useRole(view, CR_BACKGROUND);
    view->filledRectangle(x - 1, y - 1, 3, 3);
}

void notify(FormComponent* widget)
{
    if (widget->callback)
        widget->callback(widget->context, widget);
}

// Returns true so that a key handler can end with it directly.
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
