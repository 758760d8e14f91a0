#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"

#include <cstdint>

// A text edited in the on-screen keyboard dialog; calls back after every visit to the dialog.
class Textbox : public FormComponent
{
public:
    Textbox(const String& text, short maxLength, Font_Enum font);
    Textbox(short maxLength, Font_Enum font);
    ~Textbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool buttonClicked(ButtonCode key, int count) override;

    String* getValue() { return &text; }

    Font_Enum font;
    String text;
    int16_t maxLength;
};
