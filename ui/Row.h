#pragma once

#include "ui/FormComponent.h"

#include <cstdint>

// Widgets side by side in one line of a list: up to 4 (Row) or 8 (BigRow). The row is focused
// as a whole; ENTER enters it, and the rotary keys then move among its children.
class Row : public FormComponent
{
public:
    explicit Row(short shares);
    ~Row() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    int addComponent(FormComponent* component) override { return addComponent(component, -1); }
    FormComponent* getComponent(int index) override;
    bool setFocus(bool focus) override;
    bool focusNext() override;
    bool focusPrev() override;
    bool buttonClicked(ButtonCode key, int count) override;
    void returnFocus() override;
    void check(FormComponent* sender) override;
    short getHeight() override;
    void setVisible(bool visible) override;

    // 0 added, 1 the row is full. A width of -1 takes an equal share of the row.
    int addComponent(FormComponent* component, short columnWidth);
    bool setFocus(bool focus, int start);
    bool setFocusBack(bool focus, int start);
    int getComponentsCount() const { return childCount; }
    int getFocusIndex() const { return focusIndex; }
    bool isEntered() const { return entered; }

    int8_t focusIndex;
    // Equal shares of the row width (named so because Qt claims the word "slots").
    uint8_t slotCount;
    bool entered;
    short columnWidths[8];
    FormComponent* children[8];
    uint8_t childCount;

protected:
    Row(short shares, uint8_t capacity);
    // 0, 1, or 2 for several focusable children.
    virtual int focusableChildren();
    virtual void onWrap() {}

private:
    FormComponent* focusedChild() const
    {
        return focusIndex >= 0 && focusIndex < childCount ? children[focusIndex] : nullptr;
    }
    bool passToChild(ButtonCode key, int count);
    bool beginFocus(bool focus, bool* result);
    bool focusFrom(int i, int step);

    uint8_t capacity_;
};

class BigRow : public Row
{
public:
    explicit BigRow(short shares);

    int addComponent(FormComponent* component) override { return addComponent(component, -1); }
    int addComponent(FormComponent* component, short columnWidth);

    uint8_t focusableCount;
    bool singleFocusable;

protected:
    int focusableChildren() override { return focusableCount; }
    void onWrap() override;
};

// An empty gap in a list.
class Spacer : public FormComponent
{
public:
    Spacer(short w, short h) : FormComponent(false) { setDimensions(w, h, 0); }
};
