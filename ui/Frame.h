#pragma once

#include "base/Vector.h"
#include "ui/FormComponent.h"

#include <cstdint>

enum BorderType : uint8_t {
    BORDER_NONE = 0,
    BORDER_RECTANGLE = 1,
    BORDER_ROUNDED = 2,
    BORDER_DOTTED = 3,
};

enum FrameLayout : uint8_t {
    LAYOUT_LIST = 0,
    LAYOUT_EMPTY = 1,
    LAYOUT_COLUMNS = 2,
    LAYOUT_SIDE_COLUMN = 3,
};

// Frame paints left before the focus may roll over from one end of a list to the other.
extern uint8_t ticksFromLastRollup;

// A screen's container: a scrolling list (or two columns, or a side column) of widgets that
// moves the focus with the rotary keys and keeps the focused child in view.
class Frame : public FormComponent
{
public:
    Frame(short width, short height, short padding, bool flag, bool focusable);
    ~Frame() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    int addComponent(FormComponent* component) override;
    FormComponent* getComponent(int index) override;
    bool setFocus(bool focus) override { return setFocus(focus, 0); }
    short getComponentsHeight() override;
    bool focusNext() override;
    bool focusPrev() override;
    bool buttonClicked(ButtonCode key, int count) override;

    bool setFocus(bool focus, int start);
    bool setFocusBack(bool focus, int start);
    void setLayout(FrameLayout layout, short v0 = -1, short v1 = -1, short v2 = -1, short v3 = -1);
    void setBorder(BorderType border);
    FrameLayout getLayout() const { return static_cast<FrameLayout>(layout >> 4); }
    BorderType getBorder() const { return static_cast<BorderType>((layout >> 1) & 0x07); }
    void clearComponents();
    int getComponentsCount() const { return static_cast<int>(children.count()); }
    int getFocusIndex() const { return focusIndex; }
    void scrollTo(int index);
    short getComponentsTop(int index);
    bool isAnimating() const { return scrollShown != scrollTarget; }
    void disableAnimating() { scrollShown = scrollTarget; }

    uint8_t layout;
    short scrollShown;
    short scrollTarget;
    short focusIndex;
    short layoutValues[4];
    Vector<FormComponent*> children;

private:
    bool beginFocus(bool focus, bool* result);
    bool focusFrom(int i, int step);
    void nextComponent();
    void prevComponent();
    void printSlider(DisplayAdapter* view);
    void printBorder(DisplayAdapter* view);
    short componentHeight(int index);
    int lastIndex() const { return static_cast<int>(children.count()) - 1; }
};
