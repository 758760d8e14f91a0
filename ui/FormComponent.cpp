/*
 * Gives widgets their default behaviour: stored geometry, no children, and keys that change
 * nothing and ask for no repaint. Focus is a flag on each component, and a widget that loses it
 * while hidden or disabled passes it up the parent links so that its container can pick another
 * child. Derived widgets override the parts they need.
 */
#include "ui/FormComponent.h"

#include "ui/FormManager.h"

FormComponent::FormComponent(bool focusable)
    : width(0), height(-1), padding(0), flags(FLAG_VISIBLE | (focusable ? FLAG_FOCUSABLE : 0)),
      parent(nullptr), callback(nullptr), context(nullptr)
{
}

FormComponent::~FormComponent() = default;

void FormComponent::printComponent(DisplayAdapter*, bool) {}

int FormComponent::addComponent(FormComponent*)
{
    return 7;
}

FormComponent* FormComponent::getComponent(int)
{
    return nullptr;
}

bool FormComponent::setFocus(bool focus)
{
    if (isFocusable() && isVisible()) {
        setFocusedFlag(focus);
        return true;
    }
    setFocusedFlag(false);
    return false;
}

short FormComponent::getComponentsHeight()
{
    return height;
}

bool FormComponent::focusNext()
{
    setFocusedFlag(false);
    return false;
}

bool FormComponent::focusPrev()
{
    setFocusedFlag(false);
    return false;
}

bool FormComponent::buttonClicked(ButtonCode, int)
{
    return false;
}

// Marks each ancestor up to the root as focused; this widget's own flag is left to the caller.
void FormComponent::returnFocus()
{
    if (!parent)
        return;
    parent->flags |= FLAG_FOCUSED;
    parent->returnFocus();
}

void FormComponent::check(FormComponent*) {}

unsigned char FormComponent::getPadding()
{
    return padding;
}

short FormComponent::getWidth()
{
    return width;
}

// A hidden widget takes no room, while getComponentsHeight() still reports the stored height.
short FormComponent::getHeight()
{
    return isVisible() ? height : 0;
}

void FormComponent::setVisible(bool visible)
{
    if (visible) {
        flags |= FLAG_VISIBLE;
        return;
    }
    const bool wasFocused = isFocused();
    flags &= static_cast<uint8_t>(~FLAG_VISIBLE);
    if (wasFocused)
        giveUpFocus();
}

void FormComponent::setDimensions(short w, short h, short p)
{
    width = w;
    height = h;
    padding = static_cast<uint8_t>(p);
}

void FormComponent::disableFocus(bool disable)
{
    if (!disable) {
        flags |= FLAG_FOCUSABLE;
        return;
    }
    flags &= static_cast<uint8_t>(~FLAG_FOCUSABLE);
    if (isFocused())
        giveUpFocus();
}

// The own flag goes first, so the parent does not find this widget still focused when
// setFocus(true) makes it choose again.
void FormComponent::giveUpFocus()
{
    setFocusedFlag(false);
    returnFocus();
    if (parent)
        parent->setFocus(true);
}

void FormComponent::preventDefault()
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->defaultPrevented = true;
}
