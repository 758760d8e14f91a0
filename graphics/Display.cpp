/*
 * Draws pixels, lines, circles, bitmaps and text in software into a back buffer of three bytes per
 * pixel, and publishes finished frames to a front buffer. Shapes are clipped, moved by the origin
 * of the draw rectangle while relative mode is on, and end in blendPixel, by way of putPixel or
 * LCD_Bitmap. Current_Color, the draw rectangle and the font are shared state that each call reads
 * when it runs, so set them first. Drawing shows nothing until reDraw copies the back buffer
 * across. Only the front buffer's copies are locked, so drawing belongs on the thread that calls
 * reDraw.
 */
#include "graphics/Display.h"

#include "base/String.h"
#include "graphics/ColorProfiles.h"


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Ink in the 0xAABBGGRR layout, starting as opaque black. Its alpha counts too: a translucent
// colour blends with what is already in the back buffer.
unsigned Current_Color = 0xFF000000;

namespace {

// Mixes a colour over three destination bytes stored red, green, blue. Ink 200 over 100 at alpha
// 51 gives (200 * 51 + 100 * 204) / 255 = 120.
inline void blendPixel(unsigned char* p, unsigned colour)
{
    const unsigned a = colour >> 24;
    if (a == 0)
        return;
    const unsigned r = colour & 0xFF;
    const unsigned g = (colour >> 8) & 0xFF;
    const unsigned b = (colour >> 16) & 0xFF;
    if (a == 255) {
        p[0] = static_cast<unsigned char>(r);
        p[1] = static_cast<unsigned char>(g);
        p[2] = static_cast<unsigned char>(b);
        return;
    }
    // The two weights add up to 255, so the quotients below stay within a byte.
    const unsigned keep = 255 - a;
    p[0] = static_cast<unsigned char>((r * a + p[0] * keep) / 255);
    p[1] = static_cast<unsigned char>((g * a + p[1] * keep) / 255);
    p[2] = static_cast<unsigned char>((b * a + p[2] * keep) / 255);
}

// Saturates instead of wrapping, so an edge far off the screen stays far off rather than
// reappearing inside it.
inline int clampToInt(long long v)
{
    return static_cast<int>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)));
}

// Ceiling of num / den for den > 0.
__int128 ceilDiv(__int128 num, __int128 den)
{
    // Integer division truncates towards zero, which already is the ceiling for negative values;
    // positive ones need den - 1 added. So 7 / 4 gives 2 and -7 / 4 gives -1.
    return num >= 0 ? (num + den - 1) / den : -((-num) / den);
}

}

Display::Display(QObject* parent)
    : QObject(parent)
    , m_reserved(0)
    , m_font(FONT_NORMAL)
    , m_x0(0)
    , m_y0(0)
    , m_x1(319)
    , m_y1(239)
    , m_relative(0)
{
    // Both buffers start out equal, so a reDraw before any drawing publishes nothing.
    LCD_Clear(GetColor(CR_BACKGROUND));
    std::memcpy(m_frontBuffer, m_backBuffer, BUFFER_SIZE);
}

// An unchanged picture costs one comparison and neither counts as a frame nor wakes the window.
// For a new one, the exchange on m_paintPosted lets a single wake-up wait in the event queue,
// however many frames arrive before it runs.
void Display::reDraw()
{
    MutexLock locker(m_mutex);
    if (std::memcmp(m_frontBuffer, m_backBuffer, BUFFER_SIZE) == 0)
        return;
    std::memcpy(m_frontBuffer, m_backBuffer, BUFFER_SIZE);
    // Counted after the copy and still under the lock, so whoever sees a number and then copies
    // the front buffer gets that frame or a later one.
    m_frameNumber.fetch_add(1, std::memory_order_release);
    // The window sleeps between frames: wake it for this one.
    if (!m_paintPosted.exchange(true, std::memory_order_acq_rel))
        QMetaObject::invokeMethod(this, "schedulePaint", Qt::QueuedConnection);
}

void Display::schedulePaint()
{
    // Cleared before the signal goes out, so a frame published while the receivers run can post
    // its own wake-up instead of being missed.
    m_paintPosted.store(false, std::memory_order_release);
    emit framePublished();
}

// The caller supplies BUFFER_SIZE bytes. The lock keeps reDraw from replacing the frame halfway
// through the copy.
void Display::copyFrontBuffer(unsigned char* dest)
{
    MutexLock locker(m_mutex);
    std::memcpy(dest, m_frontBuffer, BUFFER_SIZE);
}

// Also switches relative mode on, so later coordinates count from the rectangle's corner. The far
// edges are exclusive: (10, 20) with size 100 x 50 covers columns 10 to 109 and rows 20 to 69.
void Display::setDrawRect(int x, int y, unsigned w, unsigned h)
{
    m_relative = 1;
    m_x0 = static_cast<short>(std::max(x, 0));
    m_y0 = static_cast<short>(std::max(y, 0));
    m_x1 = static_cast<short>(std::min(static_cast<unsigned>(x) + w, static_cast<unsigned>(WIDTH)));
    m_y1 = static_cast<short>(std::min(static_cast<unsigned>(y) + h, static_cast<unsigned>(HEIGHT)));
}

// Leaves the rectangle as it is, so switching relative mode back on restores the last one set.
void Display::setRelative(bool relative)
{
    m_relative = relative ? 1 : 0;
}

void Display::PutPixelColor(short x, short y, unsigned colour)
{
    putPixel(x, y, colour);
}

// Takes screen coordinates and knows nothing of the draw rectangle; callers that need its clipping
// do it themselves.
void Display::putPixel(int x, int y, unsigned colour)
{
    // As unsigned values, negative coordinates become huge, so one comparison per axis rejects
    // both sides.
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(WIDTH) || static_cast<unsigned>(y) >= static_cast<unsigned>(HEIGHT))
        return;
    blendPixel(m_backBuffer + y * BYTES_PER_ROW + x * 3, colour);
}

// Gives the drawable area in the caller's own coordinates, with exclusive right and bottom. The
// shape routines use it to shorten their loops, while setPixel still does the exact clipping.
void Display::visibleArea(int* left, int* top, int* right, int* bottom) const
{
    if (m_relative) {
        *left = 0;
        *top = 0;
        *right = m_x1 - m_x0;
        *bottom = m_y1 - m_y0;
    } else {
        *left = 0;
        *top = 0;
        *right = WIDTH;
        *bottom = HEIGHT;
    }
}

void Display::setPixel(int x, int y, bool)
{
    // Widened first, so adding the origin cannot overflow for extreme coordinates.
    long long sx = x;
    long long sy = y;
    if (m_relative) {
        sx += m_x0;
        sy += m_y0;
        if (sx < m_x0 || sx >= m_x1 || sy < m_y0 || sy >= m_y1)
            return;
    }
    if (sx < 0 || sx >= WIDTH || sy < 0 || sy >= HEIGHT)
        return;
    putPixel(static_cast<int>(sx), static_cast<int>(sy), Current_Color);
}

// Draws the outline only. The last column is x + w - 1, so x = 10 and w = 5 cover 10 to 14, and a
// zero size draws nothing.
void Display::rectangle(int x, int y, unsigned w, unsigned h, bool)
{
    if (w == 0 || h == 0)
        return;
    int left, top, right, bottom;
    visibleArea(&left, &top, &right, &bottom);
    const long long xr = static_cast<long long>(x) + w - 1;
    const long long yb = static_cast<long long>(y) + h - 1;
    // The loops are cut to the visible area beforehand, so a huge rectangle takes no more steps
    // than the area has rows and columns.
    const long long rowFrom = std::max<long long>(y, top);
    const long long rowTo = std::min<long long>(yb, bottom - 1);
    for (long long row = rowFrom; row <= rowTo; ++row) {
        setPixel(x, static_cast<int>(row));
        // Checked before the cast, because the far edge may not fit an int.
        if (xr < right)
            setPixel(static_cast<int>(xr), static_cast<int>(row));
    }
    const long long colFrom = std::max<long long>(x, left);
    const long long colTo = std::min<long long>(xr, right - 1);
    for (long long col = colFrom; col <= colTo; ++col) {
        setPixel(static_cast<int>(col), y);
        if (yb < bottom)
            setPixel(static_cast<int>(col), static_cast<int>(yb));
    }
}

// A cheap test before stepping around a circle; it may say yes to an arc that then shows nothing,
// since the margins are generous.
bool Display::arcCanShow(int cx, int cy, int r) const
{
    int left, top, right, bottom;
    visibleArea(&left, &top, &right, &bottom);
    if (right <= left || bottom <= top)
        return false;
    // Computed as doubles, since centre plus radius can exceed the int range.
    const double x0 = static_cast<double>(cx) - r - 1;
    const double x1 = static_cast<double>(cx) + r + 1;
    const double y0 = static_cast<double>(cy) - r - 1;
    const double y1 = static_cast<double>(cy) + r + 1;
    if (x1 < left || x0 >= right || y1 < top || y0 >= bottom)
        return false;
    // Every point of the arc lies about r from the centre: a visible area
    // wholly inside the circle shows none of it.
    const double fx = std::max(std::fabs(static_cast<double>(left) - cx), std::fabs(static_cast<double>(right) - cx));
    const double fy = std::max(std::fabs(static_cast<double>(top) - cy), std::fabs(static_cast<double>(bottom) - cy));
    // The root is the distance to the farthest corner of the area. For a 100 x 50 area, centre
    // (50, 25) and radius 100 it is about 56, below 98, so the area lies wholly inside the circle.
    return std::sqrt(fx * fx + fy * fy) >= r - 2.0;
}

// Mirrors one point of an eighth of the circle into all eight, so the caller only steps through
// that eighth.
void Display::circlePoints(int cx, int cy, int x, int y)
{
    setPixel(cx + x, cy + y);
    setPixel(cx - x, cy + y);
    setPixel(cx - x, cy - y);
    setPixel(cx + x, cy - y);
    setPixel(cx + y, cy + x);
    setPixel(cx - y, cy + x);
    setPixel(cx - y, cy - x);
    setPixel(cx + y, cy - x);
}

void Display::circle(int cx, int cy, unsigned r)
{
    // A radius beyond the int range turns negative here and draws nothing.
    const int radius = static_cast<int>(r);
    if (radius < 0 || !arcCanShow(cx, cy, radius))
        return;
    // Stepping visits the whole circle, on screen or not; past this radius it pays to walk the
    // visible rows and columns instead.
    if (radius > kStepwiseRadius) {
        circleThroughArea(cx, cy, radius);
        return;
    }
    int px = radius;
    int py = 0;
    // err holds px² + py² - radius², and d is what err gains when px drops by one.
    long long err = 0;
    long long d = 1 - 2LL * radius;
    while (px >= py) {
        circlePoints(cx, cy, px, py);
        err += 2LL * py + 1;
        ++py;
        // Moves inwards when that brings err closer to zero. Radius 3 gives (3, 0), (3, 1) and (2,
        // 2), which circlePoints mirrors.
        if (2 * err + d > 0) {
            --px;
            err += d;
            d += 2;
        }
    }
}

void Display::circleThroughArea(int cx, int cy, int radius)
{
    int left, top, right, bottom;
    visibleArea(&left, &top, &right, &bottom);
    const double r = radius;
    // The offset along one axis at a distance d along the other; the factors are exact, so the
    // product is as close as a double gets even for the largest radius.
    auto offset = [r](double d) { return std::floor(std::sqrt((r - d) * (r + d)) + 0.5); };
    // For each visible row, the two columns where the circle crosses it. With radius 5, a row 3
    // from the centre crosses at sqrt(2 * 8) = 4 columns to either side.
    for (int row = top; row < bottom; ++row) {
        const double dy = static_cast<double>(row) - cy;
        if (std::fabs(dy) > r)
            continue;
        const double dx = offset(dy);
        for (const double x : {cx - dx, cx + dx})
            if (x >= left && x < right)
                setPixel(static_cast<int>(x), row);
    }
    // The same by columns. Near its top and bottom the arc runs almost level and covers several
    // columns per row, which the first pass would leave as gaps.
    for (int column = left; column < right; ++column) {
        const double dx = static_cast<double>(column) - cx;
        if (std::fabs(dx) > r)
            continue;
        const double dy = offset(dx);
        for (const double y : {cy - dy, cy + dy})
            if (y >= top && y < bottom)
                setPixel(column, static_cast<int>(y));
    }
}

// Draws four straight edges shortened by the radius at both ends, then four quarter circles
// between them. With x = 0, w = 20 and radius 5 the top edge covers columns 5 to 14, which are
// also the columns of the corner centres.
void Display::roundedRectangle(int x, int y, unsigned w, unsigned h, unsigned radius)
{
    const long long r = static_cast<int>(radius);
    const long long width = w;
    const long long height = h;
    int left, top, right, bottom;
    visibleArea(&left, &top, &right, &bottom);
    // Holds only while the two corners leave some of the side between them.
    if (r < height - r) {
        const long long xr = x + width - 1;
        const long long from = std::max<long long>(y + r, top);
        const long long to = std::min<long long>(y + height - r - 1, bottom - 1);
        for (long long row = from; row <= to; ++row) {
            setPixel(x, static_cast<int>(row));
            setPixel(clampToInt(xr), static_cast<int>(row));
        }
    }
    if (r < width - r) {
        const long long yb = y + height - 1;
        const long long from = std::max<long long>(x + r, left);
        const long long to = std::min<long long>(x + width - r - 1, right - 1);
        for (long long col = from; col <= to; ++col) {
            setPixel(static_cast<int>(col), y);
            setPixel(static_cast<int>(col), clampToInt(yb));
        }
    }
    if (r < 0)
        return;
    const int xl = clampToInt(x + r);
    const int xr = clampToInt(x + width - r - 1);
    const int yt = clampToInt(y + r);
    const int yb = clampToInt(y + height - r - 1);
    // Leaves early only when none of the four corner circles can show.
    if (!arcCanShow(xl, yt, static_cast<int>(r)) && !arcCanShow(xr, yt, static_cast<int>(r))
        && !arcCanShow(xl, yb, static_cast<int>(r)) && !arcCanShow(xr, yb, static_cast<int>(r)))
        return;
    int px = static_cast<int>(r);
    int py = 0;
    long long err = 0;
    long long d = 1 - 2 * r;
    // Same stepping as in circle, but each mirrored point is moved to the centre of its own
    // corner. Radius 0 yields just the four corner pixels.
    while (px >= py) {
        setPixel(xr + px, yb + py);
        setPixel(xl - px, yb + py);
        setPixel(xl - px, yt - py);
        setPixel(xr + px, yt - py);
        setPixel(xr + py, yb + px);
        setPixel(xl - py, yb + px);
        setPixel(xl - py, yt - px);
        setPixel(xr + py, yt - px);
        err += 2LL * py + 1;
        ++py;
        if (2 * err + d > 0) {
            --px;
            err += d;
            d += 2;
        }
    }
}

void Display::line(int x1, int y1, int x2, int y2, bool dotted)
{
    int left, top, right, bottom;
    visibleArea(&left, &top, &right, &bottom);
    if (x1 == x2 || y1 == y2) {
        // Solid whatever the dotted flag says; only the part that can show is filled.
        const bool vertical = x1 == x2;
        const long long from = vertical ? std::min(y1, y2) : std::min(x1, x2);
        const long long to = vertical ? std::max(y1, y2) : std::max(x1, x2);
        // Cut to one pixel beyond the visible area at either end, which keeps the length small;
        // bitmap clips the rest.
        const long long lo = std::max<long long>(from, (vertical ? top : left) - 1);
        const long long hi = std::min<long long>(to, vertical ? bottom : right);
        if (lo > hi)
            return;
        const int length = static_cast<int>(hi - lo + 1);
        if (vertical)
            bitmap(nullptr, x1, static_cast<int>(lo), 1, length, 255, 24);
        else
            bitmap(nullptr, static_cast<int>(lo), y1, length, 1, 255, 24);
        return;
    }

    // The loop below draws only the points after the start, so the first pixel is set here.
    setPixel(x1, y1);
    const bool xMajor = std::llabs(static_cast<long long>(x2) - x1) >= std::llabs(static_cast<long long>(y2) - y1);
    // a runs along the longer axis and moves at every step; b follows along the shorter one when
    // the error says so.
    long long a = xMajor ? x1 : y1;
    long long b = xMajor ? y1 : x1;
    const long long aEnd = xMajor ? x2 : y2;
    const long long bEnd = xMajor ? y2 : x2;
    const long long da = std::llabs(aEnd - a);
    const long long db = std::llabs(bEnd - b);
    const int sa = aEnd > a ? 1 : -1;
    const int sb = bEnd > b ? 1 : -1;
    const long long lo = xMajor ? left : top;
    const long long hi = xMajor ? right : bottom;

    // Steps that stay before the visible span along the major axis are taken
    // at once: after k steps the minor axis has moved ceil((2 db k - da) / 2 da).
    long long skip = 0;
    // Ends one step before the visible span, so the first step of the loop lands on its first
    // pixel.
    if (sa > 0 && a < lo - 1)
        skip = lo - 1 - a;
    else if (sa < 0 && a > hi)
        skip = a - hi;
    skip = std::min(skip, da);
    long long err = 0;
    bool toggle = false;
    if (skip > 0) {
        // 128 bits, because the product of two distances across the int range does not fit 64.
        // With da = 10, db = 4 and skip = 5 the result is ceil(30 / 20) = 2 moves, and err becomes
        // 40 - 40 = 0, just as five single steps would leave it.
        const __int128 moves = ceilDiv(static_cast<__int128>(2) * db * skip - da, static_cast<__int128>(2) * da);
        a += sa * skip;
        b += sb * static_cast<long long>(moves);
        err = static_cast<long long>(static_cast<__int128>(2) * db * skip - static_cast<__int128>(2) * da * moves);
        // An odd number of skipped steps flips the dot phase, so clipping does not shift the
        // pattern.
        toggle = (skip & 1) != 0;
    }
    for (long long step = skip; step < da; ++step) {
        a += sa;
        err += 2 * db;
        // err is kept doubled to stay in integers; passing da means the line is more than half a
        // pixel off.
        if (err > da) {
            b += sb;
            err -= 2 * da;
        }
        const bool draw = !dotted || toggle;
        toggle = !toggle;
        if (draw)
            setPixel(clampToInt(xMajor ? a : b), clampToInt(xMajor ? b : a));
        // Beyond the far side of the span nothing more can show, so the rest is not walked.
        if ((sa > 0 && a >= hi) || (sa < 0 && a < lo))
            break;
    }
}

// Walks the line pixel by pixel and, at each step, spreads ink sideways until the distance from
// the ideal line reaches the half width. A pixel's distance is its error term divided by the
// line's length.
void Display::lineAntialiased(int x1, int y1, int x2, int y2, float width)
{
    long long ax = x1;
    long long ay = y1;
    long long bx = x2;
    long long by = y2;
    if (m_relative) {
        ax += m_x0;
        ay += m_y0;
        bx += m_x0;
        by += m_y0;
    }
    // Half the width plus half a pixel for the soft edge. With width 3 it is 2, so a pixel 1.5
    // away gets level 0.5 and alpha 128.
    const float wd = (width + 1) / 2;
    const long long margin = static_cast<long long>(wd) + 2;
    if (std::max(ax, bx) + margin < m_x0 || std::min(ax, bx) - margin >= m_x1 || std::max(ay, by) + margin < m_y0
        || std::min(ay, by) - margin >= m_y1)
        return;
    // The current colour's own alpha is dropped; the coverage takes its place.
    const unsigned rgb = Current_Color & 0x00FFFFFFu;
    // The coordinates already include the origin, so this goes to putPixel; setPixel would add it
    // a second time.
    auto plot = [&](long long x, long long y, float level) {
        if (x < m_x0 || x >= m_x1 || y < m_y0 || y >= m_y1)
            return;
        // Intensity 0 is full ink; a width below 1 could go past 255.
        const int v = std::min(255, std::max(0, static_cast<int>(255 * level)));
        putPixel(static_cast<int>(x), static_cast<int>(y), rgb | static_cast<unsigned>(255 - v) << 24);
    };
    const long long dx = std::llabs(bx - ax);
    const long long dy = std::llabs(by - ay);
    const int sx = ax < bx ? 1 : -1;
    const int sy = ay < by ? 1 : -1;
    long long err = dx - dy;
    // A line of a single point has length 0; 1 stands in to avoid dividing by it.
    const float ed = dx + dy == 0 ? 1.0f : std::sqrt(static_cast<float>(dx) * dx + static_cast<float>(dy) * dy);
    for (;;) {
        plot(ax, ay, std::llabs(err - dx + dy) / ed - wd + 1);
        long long e2 = err;
        long long x2s = ax;
        if (2 * e2 >= -dx) {
            long long y2s = ay;
            // Spreads along y from the current pixel, with e2 as a scratch copy of the error.
            for (e2 += dy; e2 < ed * wd && (by != y2s || dx > dy); e2 += dx) {
                y2s += sy;
                plot(ax, y2s, std::llabs(e2) / ed - wd + 1);
            }
            if (ax == bx)
                break;
            // The spreading changed e2, so it is reloaded with the error from before the x step
            // for the y test below.
            e2 = err;
            err -= dy;
            ax += sx;
        }
        if (2 * e2 <= dy) {
            // Starts from x2s, the column saved before the x step, so the ink joins the pixel
            // plotted above.
            for (e2 = dx - e2; e2 < ed * wd && (bx != x2s || dx < dy); e2 += dy) {
                x2s += sx;
                plot(x2s, ay, std::llabs(e2) / ed - wd + 1);
            }
            if (ay == by)
                break;
            err += dx;
            ay += sy;
        }
    }
}

// Null data makes bitmap fill with Current_Color, including its alpha.
void Display::filledRectangle(int x, int y, unsigned w, unsigned h)
{
    bitmap(nullptr, x, y, clampToInt(w), clampToInt(h), 255, 24);
}

// Takes caller coordinates and works out which source pixels survive the draw rectangle. One-bit
// pictures go their own way, without the opacity.
void Display::bitmap(const unsigned char* data, int x, int y, int w, int h, unsigned char opacity, unsigned char bpp)
{
    if (bpp == 1 && data) {
        bitmap1bpp(data, x, y, w, h);
        return;
    }
    // Source columns left of the caller's origin are skipped. With the rectangle at column 50 and
    // x = -4, the picture starts at 46 and drawing starts with source column 4, at 50.
    const long long sx0 = x < 0 ? -static_cast<long long>(x) : 0;
    const long long sy0 = y < 0 ? -static_cast<long long>(y) : 0;
    long long sx1 = w;
    long long sy1 = h;
    long long px = x;
    long long py = y;
    if (m_relative) {
        px += m_x0;
        py += m_y0;
        // Cuts the far side: a 10 wide picture at column 145 with the rectangle ending at 150
        // keeps 5 columns.
        sx1 = px + w < m_x1 ? w : m_x1 - px;
        sy1 = py + h < m_y1 ? h : m_y1 - py;
    }
    LCD_Bitmap(data, clampToInt(px), clampToInt(py), w, h, clampToInt(sx0), clampToInt(sy0), clampToInt(sx1),
               clampToInt(sy1), opacity, bpp);
}

// x and y are screen coordinates, and the sx and sy limits are source pixels with exclusive ends.
// Without data it fills with the current colour; 4 and 8 bit data are coverage for that colour,
// and 24 and 32 bit data bring their own.
void Display::LCD_Bitmap(const unsigned char* data, int x, int y, int rowLength, int, int sx0, int sy0, int sx1,
                         int sy1, unsigned char opacity, unsigned char bpp)
{
    if (data && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return;
    // Only source pixels that land on the screen are visited.
    const long long colFrom = std::max<long long>(sx0, -static_cast<long long>(x));
    const long long colTo = std::min<long long>(sx1, static_cast<long long>(WIDTH) - x);
    const long long rowFrom = std::max<long long>(sy0, -static_cast<long long>(y));
    const long long rowTo = std::min<long long>(sy1, static_cast<long long>(HEIGHT) - y);
    if (colFrom >= colTo || rowFrom >= rowTo)
        return;
    const unsigned rgb = Current_Color & 0x00FFFFFFu;
    // Scales the ink's alpha by the opacity: 255 with opacity 128 gives 128.
    const unsigned t = (Current_Color >> 24) * opacity / 255;
    for (long long row = rowFrom; row < rowTo; ++row) {
        unsigned char* dest = m_backBuffer + (y + row) * BYTES_PER_ROW + (x + colFrom) * 3;
        const long long rowStart = row * rowLength;
        for (long long col = colFrom; col < colTo; ++col, dest += 3) {
            // Counts pixels through the whole picture. At 4 bits, a row of odd width is therefore
            // not padded, and the next row starts in the middle of a byte.
            const long long i = rowStart + col;
            unsigned colour;
            if (!data) {
                colour = rgb | t << 24;
            } else if (bpp == 8) {
                colour = rgb | (data[i] * t / 255) << 24;
            } else if (bpp == 4) {
                const unsigned char packed = data[i / 2];
                // The low half of a byte is the earlier pixel.
                const unsigned nibble = (i & 1) ? packed >> 4 : packed & 0x0F;
                // The top level is set to 255 apart, since 15 * 16 = 240 would leave full ink
                // slightly transparent.
                const unsigned v = nibble == 15 ? 255 : nibble * 16;
                colour = rgb | (v * t / 255) << 24;
            } else if (bpp == 24) {
                // The bytes are stored blue, green, red, the reverse of the buffer. Only the
                // opacity applies here, not the current colour.
                const unsigned char* p = data + i * 3;
                colour = p[2] | p[1] << 8 | p[0] << 16 | static_cast<unsigned>(opacity) << 24;
            } else {
                const unsigned char* p = data + i * 4;
                colour = p[2] | p[1] << 8 | p[0] << 16 | (p[3] * static_cast<unsigned>(opacity) / 255) << 24;
            }
            blendPixel(dest, colour);
        }
    }
}

// Draws the set bits in Current_Color and leaves the pixels under clear bits alone.
void Display::bitmap1bpp(const unsigned char* data, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    long long px = x;
    long long py = y;
    long long clipLeft = 0;
    long long clipTop = 0;
    long long clipRight = WIDTH;
    long long clipBottom = HEIGHT;
    if (m_relative) {
        px += m_x0;
        py += m_y0;
        clipLeft = std::max<long long>(clipLeft, m_x0);
        clipTop = std::max<long long>(clipTop, m_y0);
        clipRight = std::min<long long>(clipRight, m_x1);
        clipBottom = std::min<long long>(clipBottom, m_y1);
    }
    // The clip edges turned into source columns and rows, so the loops touch only pixels that
    // show.
    const long long colFrom = std::max<long long>(0, clipLeft - px);
    const long long colTo = std::min<long long>(w, clipRight - px);
    const long long rowFrom = std::max<long long>(0, clipTop - py);
    const long long rowTo = std::min<long long>(h, clipBottom - py);
    if (colFrom >= colTo || rowFrom >= rowTo)
        return;
    // Each row starts on a fresh byte: 10 pixels take 2.
    const long long rowBytes = (static_cast<long long>(w) + 7) / 8;
    const bool grayed = (m_font.getFont() & FONT_GRAYED) != 0;
    for (long long row = rowFrom; row < rowTo; ++row) {
        const long long screenY = py + row;
        // Grayed text keeps every other pixel, with the pattern alternating between odd and even
        // screen rows, which gives a checkerboard.
        const unsigned char mask = grayed ? ((screenY & 1) ? 0x55 : 0xAA) : 0xFF;
        for (long long col = colFrom; col < colTo; ++col) {
            const unsigned char bits = (data ? data[row * rowBytes + col / 8] : 0xFF) & mask;
            // The leftmost pixel is the highest bit; column 10 is bit 0x20 of the row's second
            // byte.
            if (bits & (0x80 >> (col & 7)))
                putPixel(static_cast<int>(px + col), static_cast<int>(screenY), Current_Color);
        }
    }
}

// Returns the glyph's width, which callers add to x to place the next one.
int Display::drawGlyph(const Image& glyph, int x, int y)
{
    bitmap(glyph.data, x, y, glyph.width, glyph.height, 255, glyph.bpp);
    return glyph.width;
}

void Display::string(int x, int y, const char* text)
{
    if (!text)
        return;
    int left, top, right, bottom;
    visibleArea(&left, &top, &right, &bottom);
    // Wide enough to add glyph widths to any start; the loop condition keeps it below the right
    // edge before it is narrowed for drawing.
    long long advance = x;
    int code = 0;
    const char* p = text;
    // Glyphs only grow to the right: the rest of a line past the edge cannot show.
    while (advance < right && (p = String::utf8_decode(p, &code)) != nullptr)
        advance += drawGlyph(m_font.getUtfChar(static_cast<unsigned>(code)), static_cast<int>(advance), y);
}

void Display::number(int value, int x, int y, String* unit)
{
    int advance = x;
    unsigned magnitude = static_cast<unsigned>(value);
    if (value < 0) {
        advance += drawGlyph(m_font.getUtfChar('-'), advance, y);
        // Negated as unsigned, because the smallest int has no positive counterpart: -2147483648
        // becomes 2147483648.
        magnitude = 0u - magnitude;
    }
    bool started = false;
    for (unsigned power = 1000000000u; power > 0; power /= 10) {
        const unsigned digit = magnitude / power % 10;
        // Skips leading zeros but keeps the last digit, so 305 prints three digits and 0 prints
        // one.
        if (digit == 0 && !started && power > 1)
            continue;
        started = true;
        advance += drawGlyph(m_font.getUtfChar('0' + digit), advance, y);
    }
    if (unit) {
        int code = 0;
        const char* p = unit->c_str();
        // The unit follows without a gap and ends at a null return or a code that is not positive.
        while ((p = String::utf8_decode(p, &code)) != nullptr && code > 0)
            advance += drawGlyph(m_font.getUtfChar(static_cast<unsigned>(code)), advance, y);
    }
}

// The context is handed back to the recorder with each note, so it must stay valid while the
// recorder is set; null turns recording off.
void Display::setCutTextRecorder(CutTextRecorder recorder, void* context)
{
    m_cutTextRecorder = recorder;
    m_cutTextContext = context;
}

void Display::setTextRecorder(TextRecorder recorder, void* context)
{
    m_textRecorder = recorder;
    m_textContext = context;
}

// Counts the cut even when no recorder is set.
void Display::noteCutText(const CutText& cut)
{
    ++m_cutTexts;
    if (m_cutTextRecorder)
        m_cutTextRecorder(m_cutTextContext, cut);
}

// Also leaves relative mode, so drawing after it uses screen coordinates until setDrawRect or
// setRelative is called.
void Display::clear()
{
    LCD_Clear(GetColor(CR_BACKGROUND));
    m_relative = 0;
}

// Overwrites instead of blending, so the colour's alpha plays no part, and neither does the draw
// rectangle.
void Display::LCD_Clear(unsigned colour)
{
    const unsigned char r = static_cast<unsigned char>(colour);
    const unsigned char g = static_cast<unsigned char>(colour >> 8);
    const unsigned char b = static_cast<unsigned char>(colour >> 16);
    unsigned char* p = m_backBuffer;
    for (int i = 0; i < WIDTH; ++i, p += 3) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    // The first row serves as the pattern for all the others.
    for (int row = 1; row < HEIGHT; ++row)
        std::memcpy(m_backBuffer + row * BYTES_PER_ROW, m_backBuffer, BYTES_PER_ROW);
}

// Reads the back buffer, so it sees drawing that reDraw has not published yet. Pixels on the
// screen come back with alpha 255, which sets them apart from the 0 returned outside it.
unsigned Display::GetPixel(short x, short y) const
{
    if (static_cast<unsigned short>(x) >= WIDTH || static_cast<unsigned short>(y) >= HEIGHT)
        return 0;
    const unsigned char* p = m_backBuffer + y * BYTES_PER_ROW + x * 3;
    return p[0] | p[1] << 8 | p[2] << 16 | 0xFF000000u;
}
