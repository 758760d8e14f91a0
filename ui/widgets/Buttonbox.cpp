/*
 * Draws a button and keeps its selected state, which changes in check() and not directly on a key
 * press. KEY_ENTER hands the button to its parent's check(); the button then compares the pressed
 * component with itself to decide whether it was selected, flipped or must give up its selection.
 * The owner is notified only when that state really changes.
 */
#include "ui/widgets/Buttonbox.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Image.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>

using namespace WidgetPaint;

Buttonbox::Buttonbox(const Image* i) : FormComponent(true), font(FONT_NORMAL), caption(nullptr), image(i), selected(false), toggle(false)
{
    // Without a picture the height is 0.
    setDimensions(-1, static_cast<short>(image ? image->height + 4 : 0), 10);
}

Buttonbox::Buttonbox(const String& c, const Image* i, Font_Enum f)
    : FormComponent(true), font(f), caption(new String(c)), image(i), selected(false), toggle(false)
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font) + 4 + (image ? image->height : 0)), 10);
}

Buttonbox::~Buttonbox()
{
    delete caption;
}

bool Buttonbox::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    // A button without a parent still consumes the key, but its state stays as it is.
    if (parent)
        parent->check(this);
    returnFocus();
    return consume();
}

void Buttonbox::check(FormComponent* pressed)
{
    bool changed;
    if (pressed == this) {
        // Pressing a plain button that is already selected changes nothing, while a toggle changes
        // on each press.
        changed = toggle || !selected;
        selected = toggle ? !selected : true;
    } else {
        // A toggle ignores presses of its neighbours, so it can sit in the same row as a radio
        // group.
        if (toggle)
            return;
        changed = selected;
        selected = false;
    }
    if (changed)
        notify(this);
}

void Buttonbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    const int w = view->getWidth();
    const int h = height;
    if (selected) {
        useRole(view, CR_HIGHLIGHT_TEXT);
        if (!focused) {
            useRole(view, CR_EDIT);
            view->filledRectangle(2, 2, extent(w - 4), extent(h - 4));
            useRole(view, CR_EDIT_TEXT);
        }
    } else {
        useRole(view, focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
    }
    const bool strong = selected || focused;
    // The grayed flag is removed for the caption only; the picture below is drawn with the
    // unmodified font value.
    const Font_Enum plain = static_cast<Font_Enum>(font & ~static_cast<unsigned>(FONT_GRAYED));
    const Font_Enum f = reversed(plain, strong);
    int y0 = 2;
    if (caption) {
        view->string((w - textWidth(font, caption->c_str())) / 2, 2, *caption, f);
        y0 = Font::getFontHeight(font) + 2;
    }
    if (image) {
        int y = y0;
        // A picture taller than the space under the caption is centred on that space and may
        // overlap the caption: with h 30, y0 14 and 20 rows, y is 14 + (16 - 20) / 2 = 12.
        if (h - y0 < image->height)
            y = y0 + (h - y0 - image->height) / 2;
        view->bitmap(*image, (w - image->width) / 2, y, reversed(font, strong));
    }
    if (focused && selected) {
        useRole(view, CR_HIGHLIGHT_TEXT);
        view->invertedRectangle(1, 1, extent(w - 2), extent(h - 2));
    }
}
