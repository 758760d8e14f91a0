#pragma once

#include "base/ThreadSafety.h"
#include "graphics/Font.h"

#include <QObject>

#include <atomic>

class String;

// The one current colour (0xAABBGGRR) of all drawing; firmware thread only.
extern unsigned Current_Color;

// The 320 x 240 screen. The firmware thread draws into the back buffer and
// publishes it with reDraw(); the window's view (app/DisplayView) paints the
// front buffer on the GUI thread. The mutex guards only the front buffer. Made
// on the GUI thread, whose loop tells a new frame (framePublished).
class Display : public QObject
{
    Q_OBJECT

public:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 240;
    static constexpr int BYTES_PER_ROW = WIDTH * 3;
    static constexpr int BUFFER_SIZE = BYTES_PER_ROW * HEIGHT;

    explicit Display(QObject* parent = nullptr);

    // Publishes the back buffer; a frame equal to the published one publishes nothing. A new
    // frame is told on the GUI thread (once until that is done).
    void reDraw();
    // Counts published frames; the window repaints only when it moved.
    unsigned frameNumber() const { return m_frameNumber.load(std::memory_order_acquire); }
    // Copies the published frame (under the mutex).
    void copyFrontBuffer(unsigned char* dest);

    void setDrawRect(int x, int y, unsigned w, unsigned h);
    void setRelative(bool relative);

    void PutPixelColor(short x, short y, unsigned colour);
    void setPixel(int x, int y, bool on = true);
    void rectangle(int x, int y, unsigned w, unsigned h, bool on = true);
    void roundedRectangle(int x, int y, unsigned w, unsigned h, unsigned radius);
    void circle(int cx, int cy, unsigned r);
    void line(int x1, int y1, int x2, int y2, bool dotted);
    void lineAntialiased(int x1, int y1, int x2, int y2, float width);
    void filledRectangle(int x, int y, unsigned w, unsigned h);
    void bitmap(const unsigned char* data, int x, int y, int w, int h, unsigned char opacity, unsigned char bpp);
    void bitmap1bpp(const unsigned char* data, int x, int y, int w, int h);
    void LCD_Bitmap(const unsigned char* data, int x, int y, int rowLength, int height, int sx0, int sy0, int sx1,
                    int sy1, unsigned char opacity, unsigned char bpp);
    void string(int x, int y, const char* text);
    void number(int value, int x, int y, String* unit);

    void clear();
    void LCD_Clear(unsigned colour);

    void setColor(unsigned colour) { Current_Color = colour; }
    unsigned getColor() const { return Current_Color; }
    unsigned char* getFrameBuffer() { return m_backBuffer; }
    unsigned GetPixel(short x, short y) const;
    unsigned getPixel(int, int) const { return 0; }
    bool canDraw() const { return true; }

    Font& font() { return m_font; }

    // A text draw that its view's clip cut: the text, where it began in view coordinates, its
    // width and the view's size. The recorder sees it while the frame is drawn.
    struct CutText
    {
        const char* text;
        int x;
        int y;
        int width;
        int viewWidth;
        int viewHeight;
    };
    using CutTextRecorder = void (*)(void* context, const CutText& cut);
    // Text draws cut by their view since the display was made.
    unsigned cutTexts() const { return m_cutTexts; }
    void setCutTextRecorder(CutTextRecorder recorder, void* context);
    void noteCutText(const CutText& cut);
    // Every text drawn, as drawn, while the frame is drawn (the tests read what a screen says).
    using TextRecorder = void (*)(void* context, const char* text);
    void setTextRecorder(TextRecorder recorder, void* context);
    void noteText(const char* text)
    {
        if (m_textRecorder)
            m_textRecorder(m_textContext, text);
    }

signals:
    // GUI thread: a new frame was published.
    void framePublished();

private slots:
    void schedulePaint();

private:
    void putPixel(int x, int y, unsigned colour);
    bool inClip(int x, int y) const { return x >= m_x0 && x < m_x1 && y >= m_y0 && y < m_y1; }
    // Coordinates, as given to a primitive, that can land on a drawable pixel.
    void visibleArea(int* left, int* top, int* right, int* bottom) const;
    void circlePoints(int cx, int cy, int x, int y);
    // A circle too large to walk point by point: the points it has in each visible row and
    // column, so the work follows the area, not the radius.
    void circleThroughArea(int cx, int cy, int radius);
    static constexpr int kStepwiseRadius = 32768;
    bool arcCanShow(int cx, int cy, int r) const;
    int drawGlyph(const Image& glyph, int x, int y);

    unsigned char m_backBuffer[BUFFER_SIZE];
    // The window's thread paints it while the firmware's publishes the next frame.
    unsigned char m_frontBuffer[BUFFER_SIZE] GUARDED_BY(m_mutex);
    // A standard mutex inside, so that the thread checker sees the hand-over of the front buffer.
    Mutex m_mutex;
    std::atomic<unsigned> m_frameNumber{0};
    // A paint request is on its way to the GUI thread.
    std::atomic<bool> m_paintPosted{false};
    unsigned m_reserved;
    unsigned m_cutTexts = 0;
    CutTextRecorder m_cutTextRecorder = nullptr;
    void* m_cutTextContext = nullptr;
    TextRecorder m_textRecorder = nullptr;
    void* m_textContext = nullptr;
    Font m_font;
    short m_x0;
    short m_y0;
    short m_x1;
    short m_y1;
    unsigned char m_relative;
};
