#pragma once

#include "graphics/ColorProfiles.h"
#include "graphics/Font.h"

class DisplayAdapter;
class FormComponent;
class String;

// Small drawing and key helpers shared by the widgets.
namespace WidgetPaint {

void useRole(DisplayAdapter* view, ColorRole role, unsigned alpha = 0xFF);
// Role 3 with the reversed style when focused, else role 1 plain; gives the font to draw with.
Font_Enum useTextRole(DisplayAdapter* view, Font_Enum font, bool focused);
inline Font_Enum reversed(Font_Enum font, bool on)
{
    return on ? font | FONT_REVERSED : font;
}
int textWidth(Font_Enum font, const char* text);
// Message 25, "...": the text of a choice that shows none.
const char* noneText();
// A field under edit: a box in role 4 from x - 1 (at least 0), w wide and h high, and the text
// in role 5 reversed at x.
void editedField(DisplayAdapter* view, int x, int w, int h, const char* text, Font_Enum font);
// The double frame of a focused widget with nothing selected inside, in role 2.
void focusFrame(DisplayAdapter* view, int height);
// The live input marker of a curve graph: a 9 x 9 square in role 0 under a 3 x 3 square, a
// cross and a circle.
void liveMarker(DisplayAdapter* view, int x, int y, ColorRole centre, ColorRole lines);
// A point of a curve graph: the selected one as a filled square with a ring in role 4, the
// others as a small frame in role 2, each with a 3 x 3 square in role 0.
void curvePoint(DisplayAdapter* view, int x, int y, bool selected);
// Calls the widget's change callback, when it has one.
void notify(FormComponent* widget);
// A length for the drawing calls: negative values give 0.
inline unsigned extent(long long n)
{
    return n > 0 ? static_cast<unsigned>(n) : 0u;
}
// Marks the key as handled: no container or screen sees it.
bool consume();
// The form manager ignores every key until all keys are let go.
void waitForRelease();
// The two-digit form of 0 ... 99 with a leading zero, into out.
void twoDigits(String& out, int value);

} // namespace WidgetPaint
