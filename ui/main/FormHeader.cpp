#include "ui/main/FormHeader.h"

#include "graphics/DisplayAdapter.h"

// Stand-in: the header's place is kept, its link, flight-mode, clock and battery items are
// not drawn yet.
FormHeader::FormHeader()
{
    width = 320;
    height = 30;
    x = 0;
    y = 0;
    flags &= static_cast<uint8_t>(~FLAG_BUTTONS_SHOWN);
}

void FormHeader::printForm(DisplayAdapter* view)
{
    setColor(view, CR_BACKGROUND);
    view->filledRectangle(0, 0, width, height);
}
