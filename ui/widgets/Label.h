#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"

#include <cstdint>

// A static text, left-aligned at the padding, right-aligned or centred.
class Label : public FormComponent
{
public:
    Label(const String& text, Font_Enum font);
    Label(const char* text, Font_Enum font);
    Label(const String& text, bool alignRight, short padding, Font_Enum font);
    Label(const char* text, bool alignRight, short padding, Font_Enum font);
    ~Label() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool buttonClicked(ButtonCode key, int count) override;

    void setLabel(const String& text);
    void setLabel(const char* text);
    void setAlignment(bool right) { alignRight = right ? 1 : 0; }
    // true centres; false right-aligns.
    void setCenterAlignment(bool center);
    void setEnableScroll(bool scroll) { enableScroll = scroll ? 1 : 0; }

    // The text, or for LabelFormatted the template.
    String text;
    Font_Enum font;
    uint8_t alignRight : 1;
    uint8_t alignCenter : 1;
    uint8_t enableScroll : 1;

protected:
    void printAligned(DisplayAdapter* view, bool focused, const char* shown);
};

// Evaluates an integer expression: the identifier hook of the expression evaluator.
typedef int (*LabelExprParser)(const char* name, int count, int* args, bool* found, void* context);

// A text template whose "{expression}" parts are evaluated at every paint. After "}" a digit
// gives n: decimal places, or with a following "X" the count of hexadecimal digits.
class LabelFormatted : public Label
{
public:
    LabelFormatted(const String& text, Font_Enum font);
    LabelFormatted(const char* text, Font_Enum font);
    LabelFormatted(const String& text, bool alignRight, short padding, Font_Enum font);
    LabelFormatted(const char* text, bool alignRight, short padding, Font_Enum font);
    ~LabelFormatted() override;

    void printComponent(DisplayAdapter* view, bool focused) override;

    void setExprParser(LabelExprParser parser, void* context);
    // The text the template gives now, into out.
    void getFormattedText(String& out);

    LabelExprParser parser;
    void* parserContext;
};
