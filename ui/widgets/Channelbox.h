#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"

#include <cstdint>

// A read-only output-channel cell: the channel's label at the left and the owner's text at
// the right. It never calls its callback.
class Channelbox : public FormComponent
{
public:
    Channelbox(signed char channel, Font_Enum font);
    ~Channelbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool setFocus(bool focus) override;
    bool buttonClicked(ButtonCode key, int count) override;

    void setValue(signed char c) { channel = c; }
    signed char getValue() const { return channel; }
    // "..." for none, "N/A" for 0, else the number with ")" in a narrow cell or after "Ch.".
    void getLabelText(String& out) const;

    int8_t channel;
    // The value shown at the right, written by the owner.
    String text;
    Font_Enum font;
};
