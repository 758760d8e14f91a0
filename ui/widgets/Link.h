#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"

#include <cstdint>

class Form;
struct Image;

// The instance function of a screen a link opens.
typedef Form* (*FormFactory)(void*);

// A menu entry: KEY_ENTER opens the factory's screen and calls back once it has closed.
class Link : public FormComponent
{
public:
    Link(const String& label, short width, FormFactory factory, const Image* icon);
    Link(const char* label, short width, FormFactory factory, const Image* icon);
    ~Link() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool buttonClicked(ButtonCode key, int count) override;

    String label;
    FormFactory factory;
    const Image* icon;
};

// A one-line text that calls back on KEY_ENTER; a text ending in ">>" is drawn with a ">>"
// mark at the right edge instead.
class LinkSmall : public FormComponent
{
public:
    LinkSmall(const String& text, short width, Font_Enum font);
    LinkSmall(const char* text, short width, Font_Enum font);
    LinkSmall(const String& text, short width, bool alignRight, short padding, Font_Enum font);
    LinkSmall(const char* text, short width, bool alignRight, short padding, Font_Enum font);
    ~LinkSmall() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool buttonClicked(ButtonCode key, int count) override;
    short getHeight() override;

    void checkLinks();
    void setLabel(const String& text);
    void setLabel(const char* text);
    void setAlignment(bool right) { alignRight = right ? 1 : 0; }
    void setLinks(bool back, bool forward);

    String text;
    Font_Enum font;
    uint8_t alignRight : 1;
    uint8_t forwardMark : 1;
    uint8_t backMark : 1;
};
