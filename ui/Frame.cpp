/*
 * A frame stacks its child components in one of several layouts, moves the focus among them with
 * the up and down keys, and paints them with a border and a slider. A focus move ends in
 * focusFrom, which calls scrollTo to set scrollTarget; each repaint then brings scrollShown closer
 * to that target. The height and top calculations must follow the same layout rules as the
 * painting, or scrolling would miss the focused child. The frame owns its children and deletes
 * them.
 */
#include "ui/Frame.h"

#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Config.h"

#include <algorithm>

// One counter for all frames: a focus move sets it to 12 and every printComponent call of any
// frame lowers it. With two frames painted per repaint it therefore runs out after six repaints.
uint8_t ticksFromLastRollup = 0;

namespace {

// Replaces the top byte of the role's color: alpha 0x60 turns 0xFF102030 into 0x60102030.
void useRole(DisplayAdapter* view, ColorRole role, unsigned alpha = 0xFF)
{
    view->setColor((GetColor(role) & 0x00FFFFFFu) | (alpha << 24));
}

} // namespace

Frame::Frame(short w, short h, short p, bool flag, bool focusable)
    : FormComponent(focusable), layout(flag ? 1 : 0), scrollShown(0), scrollTarget(0), focusIndex(-1),
      layoutValues{-1, -1, -1, -1}
{
    flags &= static_cast<uint8_t>(~FLAG_CONTAINER);
    setDimensions(w, h, p);
    ticksFromLastRollup = 0;
}

Frame::~Frame()
{
    for (FormComponent* child : children)
        delete child;
    children.clear();
    ticksFromLastRollup = 0;
}

// Null is refused with 1; otherwise the result of append is passed on. An added component must be
// allocated with new and must not be deleted elsewhere.
int Frame::addComponent(FormComponent* component)
{
    if (!component)
        return 1;
    component->parent = this;
    return children.append(component);
}

// Returns null outside the list, which lets callers pass a focusIndex of -1 or the missing partner
// in a last row.
FormComponent* Frame::getComponent(int index)
{
    if (index < 0 || index >= static_cast<int>(children.count()))
        return nullptr;
    return children[static_cast<unsigned>(index)];
}

void Frame::clearComponents()
{
    for (FormComponent* child : children)
        delete child;
    children.clear();
    focusIndex = -1;
    setFocus(false);
}

// The layout byte holds the constructor's flag in bit 0, the border in bits 1 to 3 and the layout
// in the upper four. Flag 1 with border 2 gives 0x05, and layout 3 then makes it 0x35. Each setter
// masks out only its own bits.
void Frame::setLayout(FrameLayout frameLayout, short v0, short v1, short v2, short v3)
{
    layout = static_cast<uint8_t>((layout & 0x0F) | (frameLayout << 4));
    layoutValues[0] = v0;
    layoutValues[1] = v1;
    layoutValues[2] = v2;
    layoutValues[3] = v3;
}

void Frame::setBorder(BorderType border)
{
    layout = static_cast<uint8_t>((layout & ~0x0E) | ((border & 0x07) << 1));
}

// Common start of setFocus and setFocusBack: the old child loses the focus; true when a
// child is to be focused next, otherwise *result holds the answer.
bool Frame::beginFocus(bool focus, bool* result)
{
    if (!isFocusable() || children.count() == 0) {
        setFocusedFlag(false);
        *result = false;
        return false;
    }
    if (FormComponent* current = getComponent(focusIndex))
        current->setFocus(false);
    if (!focus) {
        // focusIndex is kept when the focus goes away, so buttonClicked can still pass keys to
        // that child.
        setFocusedFlag(false);
        *result = true;
        return false;
    }
    setFocusedFlag(true);
    return true;
}

// Focuses the first child that takes it, walking from index i by step; none leaves no focus.
bool Frame::focusFrom(int i, int step)
{
    // A child that refuses the focus is skipped. A start outside the list skips the loop, which is
    // how focusNext on the last child ends with no focus and false.
    for (; i >= 0 && i <= lastIndex(); i += step) {
        if (children[static_cast<unsigned>(i)]->setFocus(true)) {
            focusIndex = static_cast<short>(i);
            scrollTo(i);
            return true;
        }
    }
    focusIndex = -1;
    return false;
}

// The start is clamped to the list: 7 with three children begins at index 2. The list cannot be
// empty at this point, since beginFocus has already answered that case.
bool Frame::setFocus(bool focus, int start)
{
    bool result;
    if (!beginFocus(focus, &result))
        return result;
    return focusFrom(std::min(std::max(start, 0), lastIndex()), 1);
}

bool Frame::setFocusBack(bool focus, int start)
{
    bool result;
    if (!beginFocus(focus, &result))
        return result;
    return focusFrom(std::min(std::max(start, 0), lastIndex()), -1);
}

// The focused child gets the first chance, so a nested frame walks through its own children before
// the focus leaves it. When false is returned after leaving a child, nothing is focused and the
// caller has to place the focus again.
bool Frame::focusNext()
{
    FormComponent* current = getComponent(focusIndex);
    if (!current)
        return false;
    if (current->focusNext())
        return true;
    current->setFocus(false);
    return focusFrom(focusIndex + 1, 1);
}

bool Frame::focusPrev()
{
    FormComponent* current = getComponent(focusIndex);
    if (!current)
        return false;
    if (current->focusPrev())
        return true;
    current->setFocus(false);
    return focusFrom(focusIndex - 1, -1);
}

// At the end of the list the focus wraps to the first child only if rollover is on and the counter
// has run out. Otherwise it returns to the last child that takes it and the wait starts again, so
// quickly repeated keys stop at the end instead of running round.
void Frame::nextComponent()
{
    if (focusNext()) {
        ticksFromLastRollup = 12;
        return;
    }
    if (config.rolloverNavigation && ticksFromLastRollup == 0) {
        setFocus(true);
    } else {
        setFocusBack(true, lastIndex());
        ticksFromLastRollup = 12;
    }
}

// The mirror image of nextComponent: it wraps from the first child to the last, or stays at the
// first.
void Frame::prevComponent()
{
    if (focusPrev()) {
        ticksFromLastRollup = 12;
        return;
    }
    if (config.rolloverNavigation && ticksFromLastRollup == 0) {
        setFocusBack(true, lastIndex());
    } else {
        setFocus(true);
        ticksFromLastRollup = 12;
    }
}

bool Frame::buttonClicked(ButtonCode key, int count)
{
    if (!isVisible())
        return false;
    FormComponent* current = getComponent(focusIndex);
    if ((key == KEY_UP || key == KEY_DOWN) && isFocused()) {
        const bool reversed = config.reversedNavigation && getLayout() != LAYOUT_COLUMNS;
        // Up moves to the next child and down to the previous one; reversed navigation swaps them,
        // except in the column layout.
        if ((key == KEY_UP) != reversed)
            nextComponent();
        else
            prevComponent();
        if (callback)
            callback(context, this);
        preventDefault();
        return true;
    }
    // With the focused flag cleared, later up and down keys skip the branch above and reach the
    // child itself, until setFocus sets the flag again.
    if (key == KEY_ENTER)
        setFocusedFlag(false);
    return current ? current->buttonClicked(key, count) : false;
}

short Frame::componentHeight(int index)
{
    FormComponent* child = getComponent(index);
    return child ? child->getHeight() : 0;
}

// Heights of 10, 20 and 15 give 45 when stacked. As columns they give 35, because a row is as high
// as its taller child. With a side column they give 30, because the last child stands beside the
// others and is not counted.
short Frame::getComponentsHeight()
{
    const int count = static_cast<int>(children.count());
    int sum = 0;
    switch (getLayout()) {
    case LAYOUT_EMPTY:
        return 0;
    case LAYOUT_SIDE_COLUMN:
        for (int i = 0; i < count - 1; ++i)
            sum += componentHeight(i);
        break;
    case LAYOUT_COLUMNS:
        for (int i = 0; i < count; i += 2)
            sum += std::max(componentHeight(i), componentHeight(i + 1));
        break;
    default:
        for (int i = 0; i < count; ++i)
            sum += componentHeight(i);
        break;
    }
    return static_cast<short>(sum);
}

// With the same rules, the column layout puts indexes 2 and 3 at the height of the first row. The
// last child of a side column layout starts at 0.
short Frame::getComponentsTop(int index)
{
    const int count = static_cast<int>(children.count());
    int sum = 0;
    switch (getLayout()) {
    case LAYOUT_EMPTY:
        return 0;
    case LAYOUT_SIDE_COLUMN:
        if (index == count - 1)
            return 0;
        for (int i = 0; i < std::min(index, count - 1); ++i)
            sum += componentHeight(i);
        break;
    case LAYOUT_COLUMNS:
        for (int row = 0; row < index / 2 && 2 * row < count; ++row)
            sum += std::max(componentHeight(2 * row), componentHeight(2 * row + 1));
        break;
    default:
        for (int i = 0; i < std::min(index, count); ++i)
            sum += componentHeight(i);
        break;
    }
    return static_cast<short>(sum);
}

// Moves the target only as far as needed. With a height of 100 and padding of 10, 80 are visible;
// for ten children of 20, going from target 0 to index 5 gives a bottom of 120 and a target of 40.
// Going on to index 1, whose top is 20, gives 20.
void Frame::scrollTo(int index)
{
    if (children.count() == 0)
        return;
    const int top = getComponentsTop(index);
    const int content = getComponentsHeight();
    const int visible = height - 2 * padding;
    const int shown = scrollTarget;
    int base;
    if (content < shown + visible) {
        // The content ends above the lower edge of the view, for instance after it became shorter.
        // The base is pulled back to the last position that still fills the view: content 100 with
        // 80 visible gives 20.
        const int lowest = std::max(0, content - visible);
        if (top < lowest) {
            scrollTarget = static_cast<short>(top);
            return;
        }
        base = lowest;
    } else {
        if (top < shown) {
            scrollTarget = static_cast<short>(top);
            return;
        }
        base = shown;
    }
    const int bottom = top + componentHeight(index);
    scrollTarget = static_cast<short>(bottom > base + visible ? bottom - visible : base);
}

void Frame::printBorder(DisplayAdapter* view)
{
    const int w = width;
    const int h = height;
    switch (getBorder()) {
    case BORDER_RECTANGLE:
        view->rectangle(0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0);
        break;
    case BORDER_ROUNDED:
        view->rectangle(0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), padding);
        break;
    case BORDER_DOTTED:
        view->line(0, 0, w - 1, 0, true);
        view->line(0, h, w - 1, h, true);
        view->line(0, 0, 0, h, true);
        view->line(w - 1, 0, w - 1, h, true);
        break;
    default:
        break;
    }
}

void Frame::printSlider(DisplayAdapter* view)
{
    const int content = getComponentsHeight();
    // Returning here when everything fits also keeps range above zero for the division below.
    if (content <= height - 2 * padding)
        return;
    const int sliderWidth = padding - 3 + (getBorder() == BORDER_NONE ? 2 : 0);
    // A width of zero or less would become a huge number in the unsigned casts.
    if (sliderWidth <= 0)
        return;
    const int x = width - padding + 1;
    useRole(view, CR_HIGHLIGHT, 0x60);
    view->filledRectangle(x, padding, static_cast<unsigned>(sliderWidth), 4);
    view->filledRectangle(x, height - padding - 4, static_cast<unsigned>(sliderWidth), 4);
    const int lineX = width - (padding + 1) / 2;
    view->line(lineX, padding + 4, lineX, height - padding - 5, true);
    useRole(view, CR_HIGHLIGHT);
    const int range = content + 2 * padding - height;
    // The 28 is the two end marks of 4 and the thumb of 20. With height 100, padding 10 and
    // content 200, range is 120 and the thumb moves from 14 to 66, where its lower edge meets the
    // end mark at 86.
    const int thumbY = padding + 4 + scrollShown * (height - 2 * padding - 28) / range;
    view->filledRectangle(x, thumbY, static_cast<unsigned>(sliderWidth), 20);
}

void Frame::printComponent(DisplayAdapter* view, bool)
{
    // Counted before the visibility check, so a hidden frame that is asked to paint also lowers
    // it.
    if (ticksFromLastRollup > 0)
        --ticksFromLastRollup;
    if (!isVisible())
        return;
    useRole(view, CR_TEXT);
    printBorder(view);

    const FrameLayout frameLayout = getLayout();
    const short ownWidth = width;
    // The width is narrowed for a moment so that printSlider draws at the edge of the side column;
    // it must be restored before the inner size is worked out.
    if (frameLayout == LAYOUT_SIDE_COLUMN)
        width = layoutValues[0];
    printSlider(view);
    width = ownWidth;

    const int innerWidth = std::max(0, width - 2 * padding);
    const int innerHeight = std::max(0, height - 2 * padding);
    view->setDimensions(padding, padding, static_cast<unsigned short>(innerWidth),
                        static_cast<unsigned short>(innerHeight));

    // Each repaint covers about a third of the distance, rounded up so that it never stalls: from
    // 0 to a target of 10 it shows 4, 6, 8, 9 and 10.
    const int distance = scrollShown - scrollTarget;
    if (distance > 1)
        scrollShown = static_cast<short>(scrollShown - (distance + 2) / 3);
    else if (distance < -1)
        scrollShown = static_cast<short>(scrollShown - (distance - 2) / 3);
    else
        scrollShown = scrollTarget;
    view->scroll(scrollShown);

    const int count = static_cast<int>(children.count());
    auto paintChild = [view](FormComponent* child, int x, int y, int w, int h) {
        DisplayAdapter childView(view);
        // Negative sizes are raised to 0 before the unsigned cast, and a child whose view has no
        // area is not painted.
        childView.setDimensions(static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(std::max(w, 0)),
                                static_cast<unsigned short>(std::max(h, 0)));
        if (childView.getWidth() > 0 && childView.getHeight() > 0)
            child->printComponent(&childView, false);
    };

    switch (frameLayout) {
    case LAYOUT_EMPTY:
        break;
    case LAYOUT_SIDE_COLUMN: {
        const int sideWidth = layoutValues[0];
        int y = 0;
        for (int i = 0; i < count - 1; ++i) {
            FormComponent* child = children[static_cast<unsigned>(i)];
            int w = child->getWidth();
            // In each layout a negative child width means to fill the space available.
            if (w < 0)
                w = innerWidth;
            w = std::min(w, sideWidth);
            const int h = child->getHeight();
            paintChild(child, 0, y, w, h);
            y += h;
        }
        if (count > 0) {
            // The last child gets the area to the right: width 200, padding 10 and a side column
            // of 60 leave 120, starting at 70.
            view->setDimensions(static_cast<short>(padding + sideWidth), padding,
                                static_cast<unsigned short>(std::max(0, width - 2 * padding - sideWidth)),
                                static_cast<unsigned short>(innerHeight));
            FormComponent* last = children[static_cast<unsigned>(count - 1)];
            int w = last->getWidth();
            if (w < 0)
                w = view->getWidth();
            paintChild(last, 0, 0, w, last->getHeight());
        }
        break;
    }
    case LAYOUT_COLUMNS: {
        int columns[2];
        // A negative layout value means half the inner width. The first column is served first:
        // with 180 inside and values of 120 and -1, the second column shrinks from 90 to 60.
        for (int c = 0; c < 2; ++c)
            columns[c] = layoutValues[c] < 0 ? innerWidth / 2 : layoutValues[c];
        columns[0] = std::min(columns[0], innerWidth);
        columns[1] = std::min(columns[1], innerWidth - columns[0]);
        int y = 0;
        for (int i = 0; i < count; i += 2) {
            int rowHeight = 0;
            // With an odd number of children the last row holds just one.
            for (int c = 0; c < 2 && i + c < count; ++c) {
                FormComponent* child = children[static_cast<unsigned>(i + c)];
                int w = child->getWidth();
                w = w < 0 ? columns[c] : std::min<int>(w, columns[c]);
                const int h = child->getHeight();
                paintChild(child, c == 0 ? 0 : columns[0], y, w, h);
                // The row takes its taller child's height, as getComponentsTop assumes.
                rowHeight = std::max(rowHeight, h);
            }
            y += rowHeight;
        }
        break;
    }
    default: {
        int y = 0;
        for (int i = 0; i < count; ++i) {
            FormComponent* child = children[static_cast<unsigned>(i)];
            int w = child->getWidth();
            if (w < 0)
                w = innerWidth;
            const int h = child->getHeight();
            paintChild(child, 0, y, w, h);
            y += h;
        }
        break;
    }
    }
}
