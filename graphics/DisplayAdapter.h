#pragma once

#include "graphics/Font.h"

class Display;
class String;
struct Image;

namespace agg {
template <class T> class row_accessor;
typedef row_accessor<unsigned char> rendering_buffer;
}

// A drawing view: a rectangle of the screen placed in its parent view, with
// a vertical scroll offset; every operation is clipped to it. Views are
// small values made on the stack and never own the display.
class DisplayAdapter
{
public:
    explicit DisplayAdapter(Display* display);
    explicit DisplayAdapter(const DisplayAdapter* parent);

    void getAbsolutePosition(short* ax, short* ay) const;
    void setDimensions(short x, short y, unsigned short w, unsigned short h);
    void resetDimensions();
    void scroll(short rows);

    void rectangle(int x, int y, unsigned w, unsigned h, unsigned radius = 0);
    void invertedRectangle(int x, int y, unsigned w, unsigned h);
    void filledRectangle(int x, int y, unsigned w, unsigned h, bool reversed = false, bool xorMode = false);
    void circle(int cx, int cy, unsigned r);
    void line(int x1, int y1, int x2, int y2, bool dotted = false);
    void lineAntialiased(int x1, int y1, int x2, int y2, float width);
    void setPixel(int x, int y);
    void bitmap(const unsigned char* data, int x, int y, int w, int h, Font_Enum font);
    void bitmap(const unsigned char* data, int x, int y, int w, int h, unsigned char opacity, unsigned char bpp);
    void bitmap(const Image& image, int x, int y, Font_Enum font);
    void string(int x, int y, String& text, Font_Enum font);
    void string(int x, int y, const char* text, Font_Enum font);
    void number(int value, int x, int y, Font_Enum font, String* unit = nullptr);

    void setColor(unsigned colour);
    void setColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    unsigned getColor() const;

    void clear();
    unsigned char* getFrameBuffer();
    unsigned getPixel(int, int) const { return 0; }
    // Points an anti-aliasing buffer at this view's rectangle of the back buffer (no scroll applied).
    void attachBuffer(agg::rendering_buffer* buffer);

    Display* getDisplay() const { return m_display; }
    const DisplayAdapter* getParent() const { return m_parent; }
    short getX() const { return m_x; }
    short getY() const { return m_y; }
    unsigned short getWidth() const { return m_width; }
    unsigned short getHeight() const { return m_height; }
    short getScroll() const { return m_scroll; }
    short getHiddenRows() const { return m_hiddenRows; }
    short getAbsoluteX() const { return m_absX; }
    short getAbsoluteY() const { return m_absY; }

private:
    // The view row of content row y.
    long long viewRow(int y) const { return static_cast<long long>(y) - m_scroll - m_hiddenRows; }
    int viewHeight() const { return static_cast<short>(m_height); }
    void enterDrawRect() const;
    // Counts a text draw on the display when the view's left or right edge cuts the text.
    void noteIfCut(const char* text, int x, long long yy, int width) const;

    Display* m_display;
    const DisplayAdapter* m_parent;
    short m_x;
    short m_y;
    unsigned short m_width;
    unsigned short m_height;
    short m_absX;
    short m_absY;
    short m_scroll;
    short m_hiddenRows;
};
