/*
 * Draws and handles two kinds of rows that react to KEY_ENTER. The menu row builds a screen
 * through its factory, hands it to the form manager, calls back and then returns the focus; the
 * small text row calls back and returns the focus. Painting fills the background of a focused row
 * first and puts the text and marks on top. The small row derives its marks from the text once, in
 * the constructor, and later text changes leave them alone.
 */
#include "ui/widgets/Link.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Image.h"
#include "ui/FormManager.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>
#include <cstring>

using namespace WidgetPaint;

namespace {

// Face 2 plus the margins of a menu entry.
constexpr short cLINK_HEIGHT = 26;
// Width of the menu pictures: a narrower picture is centred in a column this wide, so that the
// texts of all rows of a menu start at the same x.
constexpr int cICON_COLUMN = 24;

} // namespace

Link::Link(const String& l, short w, FormFactory f, const Image* i) : Link(l.c_str(), w, f, i) {}

Link::Link(const char* l, short w, FormFactory f, const Image* i) : FormComponent(true), label(l), factory(f), icon(i)
{
    setDimensions(w, cLINK_HEIGHT, 10);
}

Link::~Link() = default;

bool Link::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    FormManager* manager = FormManager::instance(nullptr);
    // Without a factory, a manager or a created screen there is no callback, yet the key still
    // counts as handled and the focus goes back.
    if (factory && manager) {
        if (Form* screen = factory(nullptr)) {
            manager->addForm(screen, true);
            notify(this);
        }
    }
    returnFocus();
    return true;
}

void Link::printComponent(DisplayAdapter* view, bool)
{
    if (!isVisible())
        return;
    const int viewWidth = view->getWidth();
    const bool focus = isFocused();
    const int half = padding / 2;
    if (focus) {
        useRole(view, CR_HIGHLIGHT);
        // One less than the height, which leaves the bottom row to the separator line drawn last.
        view->filledRectangle(0, 0, extent(width < 0 ? viewWidth : width), extent(height - 1));
    }
    useRole(view, focus ? CR_HIGHLIGHT_TEXT : CR_TEXT);
    const Font_Enum f = reversed(FONT_BIG, focus);
    int x = half;
    if (icon) {
        // With padding 10, a picture 16 wide is drawn at x = 9 and the text starts at 34. A
        // picture 30 wide widens the column and moves the text to 40.
        const int column = std::max<int>(icon->width, cICON_COLUMN);
        view->bitmap(*icon, half + (column - icon->width) / 2, (height - icon->height) / 2, f);
        x += half + column;
    }
    view->string(x, 2, label, f);
    if (focus && !factory)
        view->filledRectangle(viewWidth - 15, height / 2 - 5, 10, 10);
    useRole(view, CR_SECONDARY);
    view->line(0, height - 1, viewWidth - 1, height - 1);
}

LinkSmall::LinkSmall(const String& t, short w, Font_Enum f) : LinkSmall(t.c_str(), w, false, 10, f) {}

LinkSmall::LinkSmall(const char* t, short w, Font_Enum f) : LinkSmall(t, w, false, 10, f) {}

LinkSmall::LinkSmall(const String& t, short w, bool right, short p, Font_Enum f) : LinkSmall(t.c_str(), w, right, p, f)
{
}

LinkSmall::LinkSmall(const char* t, short w, bool right, short p, Font_Enum f)
    : FormComponent(true), text(t), font(f), alignRight(right ? 1 : 0), forwardMark(0), backMark(0)
{
    setDimensions(w, static_cast<short>(Font::getFontHeight(font)), p);
    checkLinks();
}

LinkSmall::~LinkSmall() = default;

// Run this once per text, because it cuts off the ">>" it finds: "Next >>" becomes "Next " with
// forwardMark set, and a second run on "Next " would clear the mark again. A leading "<<", after
// any spaces, sets backMark but stays in the text.
void LinkSmall::checkLinks()
{
    forwardMark = 0;
    backMark = 0;
    const char* s = text.c_str();
    while (*s == ' ')
        ++s;
    if (std::strncmp(s, "<<", 2) == 0)
        backMark = 1;
    const int n = text.length();
    if (n >= 2 && text.at(n - 2) == '>' && text.at(n - 1) == '>') {
        forwardMark = 1;
        // Cut by characters, so the two '>' go whatever letters come before them.
        const int keep = text.utfSize() - 2;
        if (keep > 0)
            text.paddingTo(keep, true, ' ');
        else
            text.clear();
    }
}

// The marks keep their values. A ">>" at the end of the new text is drawn as part of it until
// checkLinks() is called.
void LinkSmall::setLabel(const String& t)
{
    text.assign(t);
}

void LinkSmall::setLabel(const char* t)
{
    text.assign(t ? t : "");
}

void LinkSmall::setLinks(bool back, bool forward)
{
    backMark = back ? 1 : 0;
    forwardMark = forward ? 1 : 0;
}

short LinkSmall::getHeight()
{
    return FormComponent::getHeight();
}

bool LinkSmall::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    notify(this);
    returnFocus();
    return true;
}

void LinkSmall::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    const int viewWidth = view->getWidth();
    const int markWidth = Font::getFontWidth(font, '>');
    int b = 0;
    // Room for the mark, doubled on views wider than 200. With a '>' 6 wide, b is 15 or 30.
    // Right-aligned text ends one padding to the left of the mark; left-aligned text does not move
    // for it.
    if (forwardMark)
        b = viewWidth <= 200 ? 2 * markWidth + 3 : 4 * markWidth + 6;
    const int x = alignRight ? viewWidth - padding - textWidth(font, text.c_str()) - b : padding;
    const int y = (height - Font::getFontHeight(font)) / 2;
    Font_Enum f;
    if (isFocused()) {
        useRole(view, CR_HIGHLIGHT);
        view->filledRectangle(0, 0, extent(width < 0 ? viewWidth : width), extent(height));
        useRole(view, CR_HIGHLIGHT_TEXT);
        f = font | FONT_REVERSED;
    } else {
        f = useTextRole(view, font, focused);
    }
    view->string(x, y, text, f);
    if (forwardMark)
        view->string(viewWidth - b, y, ">>", f);
}
