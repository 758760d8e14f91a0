#pragma once

#include "ui/ButtonCode.h"

#include <cstdint>

class DisplayAdapter;
class FormComponent;

// A widget's change hook: the screen's context and the widget that changed.
typedef void (*ComponentCallback)(void* context, FormComponent* sender);

// Base of every widget and container: geometry, focus and key protocol, change hook.
class FormComponent
{
public:
    enum : uint8_t {
        FLAG_FOCUSABLE = 0x01,
        FLAG_FOCUSED = 0x02,
        FLAG_CONTAINER = 0x04,
        FLAG_VISIBLE = 0x08,
    };

    explicit FormComponent(bool focusable);
    virtual ~FormComponent();

    virtual void printComponent(DisplayAdapter* view, bool focused);
    // 0 added, 1 no room, 7 not a container.
    virtual int addComponent(FormComponent* component);
    virtual FormComponent* getComponent(int index);
    virtual bool setFocus(bool focus);
    virtual short getComponentsHeight();
    virtual bool focusNext();
    virtual bool focusPrev();
    // True when the screen must be repainted.
    virtual bool buttonClicked(ButtonCode key, int count);
    // Gives the keys back to the container.
    virtual void returnFocus();
    virtual void check(FormComponent* sender);
    virtual unsigned char getPadding();
    virtual short getWidth();
    virtual short getHeight();
    virtual void setVisible(bool visible);

    void setDimensions(short width, short height, short padding);
    void disableFocus(bool disable);
    void setCallback(ComponentCallback function, void* ctx)
    {
        callback = function;
        context = ctx;
    }
    // Stops the delivery of the key being handled: the screen and the menu logic do not see it.
    static void preventDefault();

    bool isFocusable() const { return (flags & FLAG_FOCUSABLE) != 0; }
    bool isFocused() const { return (flags & FLAG_FOCUSED) != 0; }
    bool isVisible() const { return (flags & FLAG_VISIBLE) != 0; }

    short width;
    short height;
    uint8_t padding;
    uint8_t flags;
    FormComponent* parent;
    ComponentCallback callback;
    void* context;

protected:
    void setFocusedFlag(bool on)
    {
        if (on)
            flags |= FLAG_FOCUSED;
        else
            flags &= static_cast<uint8_t>(~FLAG_FOCUSED);
    }
    // After losing focusability or visibility while focused: hand the keys back and let the
    // container focus its first focusable child.
    void giveUpFocus();
};
