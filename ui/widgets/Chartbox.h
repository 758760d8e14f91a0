#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"

#include <cstdint>

// A bar chart of up to 255 values with axis labels written in a small language: sections
// "X:n;" and "Y:n;" followed by n labels separated by ";", where "$L" and "$H" stand for the
// low and high end of the range.
class Chartbox : public FormComponent
{
public:
    // Receives each label as laid out: its text and its top-left corner in the widget's view.
    typedef void (*LabelSink)(void* context, const String& text, int x, int y);

    Chartbox(const String& description, unsigned char valueCount, short width, short height, Font_Enum font);
    ~Chartbox() override;
    Chartbox(const Chartbox&) = delete;
    Chartbox& operator=(const Chartbox&) = delete;

    void printComponent(DisplayAdapter* view, bool focused) override;
    short getHeight() override;

    void setRange(short min, short max);
    void setDecimals(unsigned char d) { decimals = d; }
    void updateValueData(unsigned char i, short v);
    // Appends the low ("L") or high ("H") end of the range; false for any other character.
    bool addValue(String& text, char which);

    // Lays out the description's labels for a view of the given width.
    void layoutLabels(int viewWidth, LabelSink sink, void* context);
    // Bar i in a chart area of w x h: false when no bar is drawn.
    bool barRect(int i, int w, int h, int* x, int* y, int* barWidth, int* barHeight) const;

    Font_Enum font;
    short min;
    short max;
    uint8_t decimals;
    uint8_t valueCount;
    short* data;
    String description;
    bool autoRange;
};
