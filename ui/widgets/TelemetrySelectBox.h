#pragma once

#include "base/Vector.h"
#include "ui/widgets/Selectbox.h"

class String;
class TimerTelemList;

// The choice of one value to show or announce, over the opener's parallel lists of texts and
// entries (both borrowed). KEY_ENTER opens the two-level chooser; it is never edited in place.
class TelemetrySelectBox : public Selectbox
{
public:
    TelemetrySelectBox(const Vector<TimerTelemList>& entries, Vector<String*>& texts, Font_Enum font,
                       bool rightAlign);
    ~TelemetrySelectBox() override;

    bool buttonClicked(ButtonCode key, int count) override;

    const Vector<TimerTelemList>* entries;
    Vector<String*>* texts;
};
