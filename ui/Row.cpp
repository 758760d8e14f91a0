/*
 * Lays child widgets side by side in one line, focuses the line as a whole or one child in it, and
 * routes keys between the two. The focused flag and entered together give the state: flag set and
 * not entered, the whole row is focused; flag set and entered, the keys move among the children;
 * flag cleared, keys go on to the child at focusIndex. buttonClicked moves between these states
 * through setFocus, focusFrom and returnFocus, and printComponent reads the same state to choose
 * the highlight.
 */
#include "ui/Row.h"

#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"

#include <algorithm>
#include <cassert>

namespace {

void useRole(DisplayAdapter* view, ColorRole role)
{
    view->setColor(GetColor(role));
}

} // namespace

Row::Row(short s) : Row(s, 4) {}

Row::Row(short s, uint8_t capacity)
    : FormComponent(true), focusIndex(-1), slotCount(1), entered(false), columnWidths{-1, -1, -1, -1, -1, -1, -1, -1},
      children{}, childCount(0), capacity_(capacity)
{
    // Where asserts are compiled out, the clamp below still brings s into 1..capacity, so the
    // division by slotCount in printComponent stays valid.
    assert(s >= 0 && s <= capacity);
    // A row always has at least one share so its columns can be measured.
    slotCount = static_cast<uint8_t>(std::min<int>(std::max<int>(s, 1), capacity));
    flags &= static_cast<uint8_t>(~FLAG_CONTAINER);
    setDimensions(-1, 0, 2);
}

Row::~Row()
{
    // The row owns the children it stored.
    for (int i = 0; i < childCount; ++i)
        delete children[i];
}

int Row::addComponent(FormComponent* component, short columnWidth)
{
    if (!component)
        return 1;
    component->parent = this;
    // A component refused here is not stored, so the destructor does not delete it and it stays
    // with the caller.
    if (childCount >= capacity_)
        return 1;
    children[childCount] = component;
    columnWidths[childCount] = columnWidth;
    ++childCount;
    height = std::max<short>(height, static_cast<short>(component->getHeight() + 2 * padding));
    return 0;
}

FormComponent* Row::getComponent(int index)
{
    return index >= 0 && index < childCount ? children[index] : nullptr;
}

// Capped at 2 because callers only tell none, one and several apart: three visible focusable
// children also give 2.
int Row::focusableChildren()
{
    int n = 0;
    for (int i = 0; i < childCount; ++i) {
        if (children[i]->isFocusable() && children[i]->isVisible())
            ++n;
    }
    return std::min(n, 2);
}

bool Row::setFocus(bool focus)
{
    if (!isFocusable() || !isVisible()) {
        setFocusedFlag(false);
        return false;
    }
    // Focusing the row as a whole starts outside it, so entered is reset; the overload with a
    // start index leaves entered as it is.
    setFocusedFlag(focus);
    entered = false;
    if (!focus) {
        if (FormComponent* child = focusedChild())
            child->setFocus(false);
        focusIndex = -1;
    }
    return true;
}

// Common start of setFocus and setFocusBack: the old child loses the focus; true when a
// child is to be focused next, otherwise *result holds the answer.
bool Row::beginFocus(bool focus, bool* result)
{
    if (!isFocusable() || childCount == 0) {
        setFocusedFlag(false);
        *result = false;
        return false;
    }
    // The old child lets go before focusFrom picks the next one, so two children do not hold the
    // focus at once.
    if (FormComponent* child = focusedChild())
        child->setFocus(false);
    if (!focus) {
        setFocusedFlag(false);
        *result = true;
        return false;
    }
    setFocusedFlag(true);
    return true;
}

// Focuses the first child that takes it, walking from index i by step; none leaves no focus.
bool Row::focusFrom(int i, int step)
{
    for (; i >= 0 && i < childCount; i += step) {
        if (children[i]->setFocus(true)) {
            focusIndex = static_cast<int8_t>(i);
            return true;
        }
    }
    focusIndex = -1;
    return false;
}

bool Row::setFocus(bool focus, int start)
{
    bool result;
    if (!beginFocus(focus, &result))
        return result;
    // beginFocus has ruled out an empty row, so childCount - 1 is a valid upper bound: with 4
    // children a start of 9 becomes 3, and -1 becomes 0.
    return focusFrom(std::min(std::max(start, 0), childCount - 1), 1);
}

bool Row::setFocusBack(bool focus, int start)
{
    bool result;
    if (!beginFocus(focus, &result))
        return result;
    return focusFrom(std::min(std::max(start, 0), childCount - 1), -1);
}

bool Row::focusNext()
{
    if (!entered || focusableChildren() == 1)
        return FormComponent::focusNext();
    FormComponent* child = focusedChild();
    // The child gets the first chance to move the focus within itself; the row goes on to a
    // neighbour only when the child returns false.
    if (child && child->focusNext())
        return true;
    return focusFrom(focusIndex + 1, 1);
}

bool Row::focusPrev()
{
    if (!entered || focusableChildren() == 1)
        return FormComponent::focusPrev();
    FormComponent* child = focusedChild();
    if (child && child->focusPrev())
        return true;
    return focusFrom(focusIndex - 1, -1);
}

bool Row::passToChild(ButtonCode key, int count)
{
    FormComponent* child = focusedChild();
    return child ? child->buttonClicked(key, count) : false;
}

bool Row::buttonClicked(ButtonCode key, int count)
{
    const int focusable = focusableChildren();
    switch (key) {
    case KEY_ENTER:
        if (!isFocused())
            return passToChild(key, count);
        if (focusable == 0) {
            returnFocus();
            return true;
        }
        // A single focusable child needs no step of choosing: it takes the focus, the row gives up
        // its own flag so that later keys reach the child, and this same ENTER is handed on.
        if (focusable == 1) {
            setFocus(true, 0);
            setFocusedFlag(false);
            return passToChild(key, count);
        }
        if (!entered) {
            setFocus(true, 0);
            entered = true;
            preventDefault();
            return true;
        }
        // ENTER on a child chosen inside the row: with the row's flag cleared, the isFocused tests
        // above send the following keys to that child.
        setFocusedFlag(false);
        entered = false;
        return passToChild(key, count);
    case KEY_UP:
    case KEY_DOWN:
        if (!isFocused())
            return passToChild(key, count);
        if (key == KEY_UP) {
            // Past the last child focusFrom fails and leaves focusIndex at -1, so the focus starts
            // again at child 0. With 3 children and focusIndex 2, the walk starts at 3 and ends at
            // once. The row stays entered throughout.
            if (!focusNext()) {
                setFocus(true, 0);
                onWrap();
            }
        } else if (!focusPrev()) {
            setFocusBack(true, childCount - 1);
            onWrap();
        }
        preventDefault();
        return true;
    case KEY_ESC:
        if (focusable == 1 && isFocused()) {
            entered = true;
            returnFocus();
            entered = false;
            return true;
        }
        if (entered) {
            // entered must still be set during this call: returnFocus reads it to leave the row
            // instead of going back to the choice among children.
            returnFocus();
            entered = false;
            preventDefault();
            return true;
        }
        return passToChild(key, count);
    default:
        return passToChild(key, count);
    }
}

void Row::returnFocus()
{
    if (entered || focusableChildren() < 2) {
        if (FormComponent* child = focusedChild())
            child->setFocus(false);
        FormComponent::returnFocus();
        return;
    }
    // One of several children was in use, so the row goes back to choosing among them and keeps
    // focusIndex.
    entered = true;
}

void Row::check(FormComponent* sender)
{
    // Every child is told, but only the sender gets a non-null pointer, so the others can see that
    // it was not them.
    for (int i = 0; i < childCount; ++i)
        children[i]->check(children[i] == sender ? sender : nullptr);
}

short Row::getHeight()
{
    if (!isVisible())
        return 0;
    // Measured afresh from the children instead of read from the height field, so a child that
    // changes height counts at once. A tallest child of 20 with a padding of 2 gives 24.
    short tallest = 0;
    for (int i = 0; i < childCount; ++i)
        tallest = std::max(tallest, children[i]->getHeight());
    return static_cast<short>(tallest + 2 * padding);
}

void Row::setVisible(bool visible)
{
    if (!visible) {
        if (FormComponent* child = focusedChild())
            child->setFocus(false);
        focusIndex = -1;
    }
    FormComponent::setVisible(visible);
}

void Row::printComponent(DisplayAdapter* view, bool)
{
    if (!isVisible())
        return;
    const int viewWidth = view->getWidth();
    const int rowHeight = getHeight();
    const int share = viewWidth / slotCount;
    FormComponent* focused = focusedChild();
    const bool rowFocused = isFocused();
    if (rowFocused || (focused && focused->isFocused())) {
        useRole(view, CR_SECONDARY);
        view->filledRectangle(1, 1, static_cast<unsigned>(std::max(viewWidth - 2, 0)),
                              static_cast<unsigned>(std::max(view->getHeight() - 2, 0)));
        useRole(view, CR_HIGHLIGHT);
        view->rectangle(0, 0, static_cast<unsigned>(viewWidth), static_cast<unsigned>(rowHeight), 0);
    }
    int x = 0;
    for (int i = 0; i < childCount; ++i) {
        int w = columnWidths[i] < 0 ? share : columnWidths[i];
        // A column is cut to the width still left. In a view 320 wide with 2 shares, a fixed first
        // column of 200 leaves the second 120 of its share of 160.
        w = std::max(0, std::min(w, viewWidth - x));
        // Until the row is entered all its columns are highlighted; afterwards just the current
        // child's is.
        const bool childFocused = rowFocused && (!entered || i == focusIndex);
        if (childFocused) {
            useRole(view, CR_HIGHLIGHT);
            view->filledRectangle(x, 0, static_cast<unsigned>(w), static_cast<unsigned>(rowHeight));
        }
        DisplayAdapter childView(view);
        // The child's view starts at its column and is inset by the padding above and below, which
        // leaves it the height of the tallest child.
        childView.setDimensions(static_cast<short>(x), padding, static_cast<unsigned short>(w),
                                static_cast<unsigned short>(std::max(rowHeight - 2 * padding, 0)));
        children[i]->printComponent(&childView, childFocused);
        x += w;
    }
    // Columns may end short of the right edge, for instance 3 shares of 42 in a width of 128, so
    // the last 2 pixels are filled to keep the highlight unbroken.
    if (rowFocused && !entered && x < viewWidth) {
        useRole(view, CR_HIGHLIGHT);
        view->filledRectangle(x, 0, static_cast<unsigned>(viewWidth - x), static_cast<unsigned>(rowHeight));
    }
}

BigRow::BigRow(short s) : Row(s, 8), focusableCount(0), singleFocusable(false) {}

int BigRow::addComponent(FormComponent* component, short columnWidth)
{
    const int result = Row::addComponent(component, columnWidth);
    if (result == 0 && component->isFocusable()) {
        // Counted while adding and capped at 2, so focusableChildren needs no walk; a second
        // focusable child turns singleFocusable off again.
        focusableCount = static_cast<uint8_t>(std::min(focusableCount + 1, 2));
        singleFocusable = focusableCount == 1;
    }
    return result;
}

void BigRow::onWrap()
{
    if (callback)
        callback(context, this);
}
