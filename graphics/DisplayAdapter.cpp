/*
 * Turns drawing calls given in a view's own content coordinates into calls on the one shared
 * Display. A view's place is worked out from its chain of parents and cached; drawing then
 * converts the content row to a view row, can drop shapes wholly above or below the view, sets the
 * display's clip with enterDrawRect and passes the row on. Parents are held by pointer, so a
 * parent must outlive its children, and it must be placed before them, because a placed child does
 * not follow later moves.
 */
#include "graphics/DisplayAdapter.h"

#include "base/String.h"
#include "graphics/Display.h"
#include "graphics/Image.h"

#include <agg_rendering_buffer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Rows are computed in 64 bits because subtracting scroll and hidden rows can leave the int range;
// pinning keeps a far-off row far off instead of wrapping it into view.
int clampRow(long long row)
{
    return static_cast<int>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, row)));
}

// The width of a text without its trailing spaces, which show nothing when cut.
int inkWidth(Font_Enum font, const char* text)
{
    if (!text)
        return 0;
    // Scanning bytes is enough, as no UTF-8 multibyte character contains a space byte. For "AB  "
    // end drops from 4 to 2 and two space widths come off the full width.
    size_t end = std::strlen(text);
    int spaces = 0;
    while (end > 0 && text[end - 1] == ' ') {
        --end;
        ++spaces;
    }
    return Font::getFontWidth(font, text, -1) - spaces * Font::getFontWidth(font, ' ');
}

// Switches the display's font for one operation and puts the old one back.
class FontScope
{
public:
    FontScope(Display* display, Font_Enum font)
        : m_font(display->font())
        , m_saved(m_font.getFont())
    {
        m_font.setFont(font);
    }
    ~FontScope() { m_font.setFont(m_saved); }

private:
    Font& m_font;
    Font_Enum m_saved;
};

}

DisplayAdapter::DisplayAdapter(Display* display)
    : m_display(display)
    , m_parent(nullptr)
    , m_x(0)
    , m_y(0)
    , m_width(320)
    , m_height(240)
    , m_absX(0)
    , m_absY(0)
    , m_scroll(0)
    , m_hiddenRows(0)
{
}

DisplayAdapter::DisplayAdapter(const DisplayAdapter* parent)
    : m_display(parent->m_display)
    , m_parent(parent)
    , m_x(0)
    , m_y(0)
    , m_width(parent->m_width)
    , m_height(parent->m_height)
    , m_absX(0)
    , m_absY(0)
    , m_scroll(0)
    , m_hiddenRows(parent->m_hiddenRows)
{
    getAbsolutePosition(&m_absX, &m_absY);
}

// A negative m_y means the parent cuts off the view's top rows. It counts as 0 here, so the
// visible part starts at the parent's top, and viewRow subtracts the lost rows.
void DisplayAdapter::getAbsolutePosition(short* ax, short* ay) const
{
    int x = 0;
    int y = 0;
    for (const DisplayAdapter* view = this; view; view = view->m_parent) {
        x += view->m_x;
        y += std::max<int>(view->m_y, 0);
    }
    *ax = static_cast<short>(x);
    *ay = static_cast<short>(y);
}

// Places the view in the parent's content coordinates and cuts it to the parent's rectangle; the
// root view ignores the call. A view beyond the right or bottom edge ends with zero width or
// height.
void DisplayAdapter::setDimensions(short x, short y, unsigned short w, unsigned short h)
{
    if (!m_parent)
        return;
    const int parentWidth = m_parent->m_width;
    const int parentHeight = m_parent->m_height;
    int nx = x > parentWidth ? parentWidth : x;
    int width = w;
    if (nx < 0) {
        width = std::max(nx + width, 0);
        nx = 0;
    }
    int ny = y - m_parent->m_scroll;
    if (ny > parentHeight)
        ny = parentHeight;
    int height = h;
    // With a parent scroll of 30, y 10 and h 50, ny is -20: 30 rows remain and m_hiddenRows
    // becomes 20, so content row 25 lands on view row 5 while this view is unscrolled.
    if (ny < 0) {
        height = std::max(ny + height, 0);
        m_hiddenRows = static_cast<short>(-ny);
    }
    m_x = static_cast<short>(nx);
    m_y = static_cast<short>(ny);
    getAbsolutePosition(&m_absX, &m_absY);
    if (nx + width > parentWidth)
        width = std::max(parentWidth - nx, 0);
    const int top = std::max(ny, 0);
    if (top + height > parentHeight)
        height = std::max(parentHeight - top, 0);
    m_width = static_cast<unsigned short>(width);
    m_height = static_cast<unsigned short>(height);
}

void DisplayAdapter::resetDimensions()
{
    if (m_parent)
        setDimensions(0, 0, m_parent->m_width, m_parent->m_height);
}

// Negative offsets become 0. The offset shifts this view's own drawing at once, but a child picks
// it up when its setDimensions runs, so scroll before placing children.
void DisplayAdapter::scroll(short rows)
{
    m_scroll = std::max<short>(rows, 0);
    getAbsolutePosition(&m_absX, &m_absY);
}

void DisplayAdapter::enterDrawRect() const
{
    m_display->setDrawRect(m_absX, m_absY, m_width, m_height);
}

void DisplayAdapter::rectangle(int x, int y, unsigned w, unsigned h, unsigned radius)
{
    const long long yy = viewRow(y);
    if (viewHeight() <= 0 || yy + h < 0 || yy > viewHeight())
        return;
    enterDrawRect();
    if (radius == 0)
        m_display->rectangle(x, clampRow(yy), w, h);
    else
        m_display->roundedRectangle(x, clampRow(yy), w, h, radius);
}

void DisplayAdapter::invertedRectangle(int x, int y, unsigned w, unsigned h)
{
    rectangle(x, y, w, h, 0);
}

void DisplayAdapter::filledRectangle(int x, int y, unsigned w, unsigned h, bool reversed, bool xorMode)
{
    const long long yy = viewRow(y);
    if (viewHeight() <= 0 || yy + h <= 0 || yy >= viewHeight())
        return;
    enterDrawRect();
    // Display::filledRectangle has no mode parameter, so the mode is handed over as flags in the
    // display's current font, which FontScope restores afterwards.
    if (reversed || xorMode) {
        const Font_Enum style = reversed ? (xorMode ? FONT_REVERSED | FONT_XOR : FONT_REVERSED) : FONT_XOR;
        FontScope scope(m_display, style);
        m_display->filledRectangle(x, clampRow(yy), w, h);
    } else {
        m_display->filledRectangle(x, clampRow(yy), w, h);
    }
}

void DisplayAdapter::circle(int cx, int cy, unsigned r)
{
    const long long yy = viewRow(cy);
    if (viewHeight() <= 0 || yy + r <= 0 || yy - static_cast<long long>(r) >= viewHeight())
        return;
    enterDrawRect();
    m_display->circle(cx, clampRow(yy), r);
}

void DisplayAdapter::line(int x1, int y1, int x2, int y2, bool dotted)
{
    const long long yy1 = viewRow(y1);
    const long long yy2 = viewRow(y2);
    // One end outside is not enough to drop a line: from row -10 to row 300 it still crosses a
    // 240-row view.
    if (viewHeight() <= 0 || (yy1 < 0 && yy2 < 0) || (yy1 > viewHeight() && yy2 > viewHeight()))
        return;
    enterDrawRect();
    m_display->line(x1, clampRow(yy1), x2, clampRow(yy2), dotted);
}

void DisplayAdapter::lineAntialiased(int x1, int y1, int x2, int y2, float width)
{
    const long long yy1 = viewRow(y1);
    const long long yy2 = viewRow(y2);
    if (viewHeight() <= 0 || (yy1 < 0 && yy2 < 0) || (yy1 > viewHeight() && yy2 > viewHeight()))
        return;
    enterDrawRect();
    m_display->lineAntialiased(x1, clampRow(yy1), x2, clampRow(yy2), width);
}

void DisplayAdapter::setPixel(int x, int y)
{
    if (viewHeight() <= 0)
        return;
    enterDrawRect();
    m_display->setPixel(x, clampRow(viewRow(y)));
}

void DisplayAdapter::bitmap(const unsigned char* data, int x, int y, int w, int h, Font_Enum font)
{
    const long long yy = viewRow(y);
    if (viewHeight() <= 0 || yy + h <= 0 || yy >= viewHeight())
        return;
    enterDrawRect();
    FontScope scope(m_display, font);
    m_display->bitmap(data, x, clampRow(yy), w, h, 255, 1);
}

void DisplayAdapter::bitmap(const unsigned char* data, int x, int y, int w, int h, unsigned char opacity,
                            unsigned char bpp)
{
    const long long yy = viewRow(y);
    if (viewHeight() <= 0 || yy + h <= 0 || yy >= viewHeight())
        return;
    enterDrawRect();
    m_display->bitmap(data, x, clampRow(yy), w, h, opacity, bpp);
}

void DisplayAdapter::bitmap(const Image& image, int x, int y, Font_Enum font)
{
    const long long yy = viewRow(y);
    if (viewHeight() <= 0 || yy + image.height <= 0 || yy >= viewHeight())
        return;
    enterDrawRect();
    FontScope scope(m_display, font);
    m_display->bitmap(image.data, x, clampRow(yy), image.width, image.height, 255, image.bpp);
}

void DisplayAdapter::string(int x, int y, String& text, Font_Enum font)
{
    string(x, y, text.c_str(), font);
}

void DisplayAdapter::string(int x, int y, const char* text, Font_Enum font)
{
    const long long yy = viewRow(y);
    // Text wholly above or below the view returns before the recorders are told, so they do not
    // see it.
    if (viewHeight() <= 0 || yy + Font::getFontHeight(font) <= 0 || yy >= viewHeight())
        return;
    enterDrawRect();
    FontScope scope(m_display, font);
    noteIfCut(text, x, yy, inkWidth(font, text));
    m_display->noteText(text);
    m_display->string(x, clampRow(yy), text);
}

void DisplayAdapter::number(int value, int x, int y, Font_Enum font, String* unit)
{
    const long long yy = viewRow(y);
    if (viewHeight() <= 0 || yy + Font::getFontHeight(font) <= 0 || yy >= viewHeight())
        return;
    enterDrawRect();
    FontScope scope(m_display, font);
    char text[80];
    // This copy serves the width check and the recorder, while the display gets the raw value and
    // unit. A result over 79 bytes is cut short but stays terminated.
    std::snprintf(text, sizeof text, "%d%s", value, unit ? unit->c_str() : "");
    noteIfCut(text, x, yy, Font::getFontWidth(font, text, -1));
    m_display->noteText(text);
    m_display->number(value, x, clampRow(yy), unit);
}

void DisplayAdapter::noteIfCut(const char* text, int x, long long yy, int width) const
{
    // A view pushed wholly outside its parent has no width and shows nothing at all.
    if (width <= 0 || !text || m_width == 0)
        return;
    // Rows cut at the top or bottom are how a scrolled list shows its edges; only a cut at the
    // left or right edge loses part of the text itself.
    if (x >= 0 && static_cast<long long>(x) + width <= m_width)
        return;
    // A 40-pixel text at x 290 in a 320-wide view ends at 330 and is noted; at x 280 it ends
    // exactly at 320 and is not.
    m_display->noteCutText({text, x, clampRow(yy), width, m_width, viewHeight()});
}

void DisplayAdapter::setColor(unsigned colour)
{
    m_display->setColor(colour);
}

void DisplayAdapter::setColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    // Casting before the shift keeps alpha out of an int's sign bit. The bytes 0x11, 0x22, 0x33,
    // 0xFF give 0xFF332211.
    m_display->setColor(static_cast<unsigned>(r) | static_cast<unsigned>(g) << 8 | static_cast<unsigned>(b) << 16
                        | static_cast<unsigned>(a) << 24);
}

unsigned DisplayAdapter::getColor() const
{
    return m_display->getColor();
}

void DisplayAdapter::clear()
{
    // Display::clear takes no rectangle, so a child view does nothing here.
    if (!m_parent)
        m_display->clear();
}

unsigned char* DisplayAdapter::getFrameBuffer()
{
    return m_display->getFrameBuffer();
}

void DisplayAdapter::attachBuffer(agg::rendering_buffer* buffer)
{
    // Writes through the attached buffer bypass the display's clip, so origin and size are limited
    // to the screen here. A view at (10, 20) starts at byte (20 * 320 + 10) * 3 = 19230.
    const int x = std::min<int>(std::max<int>(m_absX, 0), Display::WIDTH);
    const int y = std::min<int>(std::max<int>(m_absY, 0), Display::HEIGHT);
    const int width = std::max(0, std::min<int>(m_width, Display::WIDTH - x));
    const int height = std::max(0, std::min<int>(viewHeight(), Display::HEIGHT - y));
    unsigned char* start = m_display->getFrameBuffer() + (y * Display::WIDTH + x) * 3;
    buffer->attach(start, static_cast<unsigned>(width), static_cast<unsigned>(height), Display::BYTES_PER_ROW);
}
