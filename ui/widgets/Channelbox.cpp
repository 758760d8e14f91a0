/*
 * Shows a channel label at the left, the owner's text at the right and a line along the bottom.
 * KEY_ENTER merely gives the focus back. The label is composed afresh at each visible paint, so a
 * changed channel or width shows up at the next one.
 */
#include "ui/widgets/Channelbox.h"

#include "graphics/DisplayAdapter.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>

using namespace WidgetPaint;

Channelbox::Channelbox(signed char c, Font_Enum f) : FormComponent(true), channel(c), font(f)
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), 10);
}

Channelbox::~Channelbox() = default;

void Channelbox::getLabelText(String& out) const
{
    out.clear();
    if (channel < 0) {
        out.append(noneText());
        return;
    }
    if (channel == 0) {
        out.append("N/A");
        return;
    }
    // The whole width (-1) counts as narrow.
    const bool narrow = width <= 79;
    // Channel 5 reads "5)" at width 79 and "Ch.5" at width 80.
    if (!narrow)
        out.append("Ch.");
    out.int2string(channel);
    if (narrow)
        out.append(')');
}

bool Channelbox::setFocus(bool focus)
{
    return FormComponent::setFocus(focus);
}

bool Channelbox::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    returnFocus();
    return consume();
}

void Channelbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    // One buffer serves all the boxes; getLabelText() clears it before filling it.
    static String label(String::MaxLength + 1);
    getLabelText(label);
    const Font_Enum f = useTextRole(view, font, focused);
    const int viewWidth = view->getWidth();
    view->string(padding / 2, 0, label, f);
    // The limit at 0 keeps a text wider than the cell from starting left of it.
    view->string(std::max(0, viewWidth - 2 - textWidth(font, text.c_str())), 0, text, f);
    view->line(1, height - 1, viewWidth - 2, height - 1);
}
