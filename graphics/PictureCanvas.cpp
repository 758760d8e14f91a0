/*
 * Rasterises simple shapes and stroked capital letters into a mask of one coverage byte per pixel,
 * then exports or paints that mask. Shapes become lists of points that `fill` runs through the AGG
 * scanline rasteriser, adding to the mask or, in erase mode, cutting from it. Curves are built
 * from short straight pieces, and text is drawn as lines from a small table. Since the mask
 * accumulates until `clear`, the order of adding and erasing decides the picture. `paintGradient`
 * stands apart and writes straight into a pixel buffer.
 */
#include "graphics/PictureCanvas.h"

#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Strokes of the face on a 4 x 6 grid; -1 lifts the pen.
struct Glyph
{
    char c;
    // For T, "0040 2026" draws (0,0) to (4,0), lifts the pen, then draws (2,0) to (2,6).
    const char* strokes;
};

// Each pair of digits is one grid point (x 0..4, y 0..6); a space lifts the pen.
const Glyph kGlyphs[] = {
    {'A', "062046 1434"},
    {'B', "06003041423303 3344453606"},
    {'C', "4130100105163645"},
    {'D', "06003041453606"},
    {'E', "40000646 0333"},
    {'F', "400006 0333"},
    {'G', "413010010516364543 2343"},
    {'H', "0006 4046 0343"},
    {'I', "1030 2026 1636"},
    {'K', "0006 400346"},
    {'L', "000646"},
    {'M', "0600224046"},
    {'N', "06004640"},
    {'O', "103041453616050110"},
    {'P', "06003041423303"},
    {'Q', "103041453616050110 2446"},
    {'R', "06003041423303 2346"},
    {'S', "413010010213334445360605"},
    {'T', "0040 2026"},
    {'U', "000516364540"},
    {'V', "002640"},
    {'W', "0016223640"},
    {'X', "0046 4006"},
    {'Y', "002340 2326"},
    {'1', "112026 1636"},
    {'2', "01103041420646"},
    {'3', "00404606 1343"},
    {'4', "36300444"},
    {'6', "413010010516364544331304"},
    {'-', "0343"},
};

// Null for a character outside the table; `text` then leaves a blank of one letter's advance.
const char* glyphStrokes(char c)
{
    for (const Glyph& g : kGlyphs)
        if (g.c == c)
            return g.strokes;
    return nullptr;
}

} // namespace

PictureCanvas::PictureCanvas(int width, int height)
    : m_width(width), m_height(height), m_erase(false), m_mask(static_cast<size_t>(width) * height, 0)
{
}

// Empties the mask but leaves the erase mode as it was.
void PictureCanvas::clear()
{
    std::fill(m_mask.begin(), m_mask.end(), 0);
}

// xy holds x, y pairs. contourEnds counts points, not coordinates, and gives the index just past
// each contour's last point: {4, 8} means points 0 to 3 and 4 to 7.
void PictureCanvas::fill(const std::vector<double>& xy, const std::vector<int>& contourEnds, bool evenOdd)
{
    agg::rasterizer_scanline_aa<> ras;
    agg::scanline_u8 sl;
    ras.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
    ras.clip_box(0, 0, m_width, m_height);
    int start = 0;
    for (int end : contourEnds) {
        for (int i = start; i < end; ++i) {
            if (i == start)
                ras.move_to_d(xy[2 * i], xy[2 * i + 1]);
            else
                ras.line_to_d(xy[2 * i], xy[2 * i + 1]);
        }
        ras.close_polygon();
        start = end;
    }
    if (!ras.rewind_scanlines())
        return;
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) {
        const int y = sl.y();
        // The clip box reaches m_height and m_width themselves, one past the mask's last row and
        // column, so both are checked before the mask is indexed.
        if (y < 0 || y >= m_height)
            continue;
        unsigned spans = sl.num_spans();
        for (auto span = sl.begin(); spans > 0; --spans, ++span) {
            for (int i = 0; i < span->len; ++i) {
                const int x = span->x + i;
                if (x < 0 || x >= m_width)
                    continue;
                unsigned char& m = m_mask[static_cast<size_t>(y) * m_width + x];
                const unsigned char k = span->covers[i];
                // Overlapping shapes keep the stronger coverage instead of summing, so 100 under
                // 180 gives 180. Erasing caps what is left: 200 under an eraser of 180 becomes 75.
                m = m_erase ? static_cast<unsigned char>(std::min<int>(m, 255 - k)) : std::max(m, k);
            }
        }
    }
}

void PictureCanvas::polygon(std::initializer_list<float> xy)
{
    polygon(xy.begin(), static_cast<int>(xy.size() / 2));
}

void PictureCanvas::polygon(const float* xy, int points)
{
    std::vector<double> v(xy, xy + 2 * points);
    fill(v, {points}, false);
}

void PictureCanvas::rect(float x, float y, float w, float h)
{
    polygon({x, y, x + w, y, x + w, y + h, x, y + h});
}

// The line lies wholly inside the given box. The inner rectangle is a second contour, which the
// even-odd rule turns into a hole.
void PictureCanvas::frame(float x, float y, float w, float h, float lw)
{
    std::vector<double> v = {x, y, x + w, y, x + w, y + h, x, y + h,
                             x + lw, y + lw, x + lw, y + h - lw, x + w - lw, y + h - lw, x + w - lw, y + lw};
    fill(v, {4, 8}, true);
}

void PictureCanvas::ellipse(float cx, float cy, float rx, float ry)
{
    std::vector<double> v;
    const int steps = 48;
    for (int i = 0; i < steps; ++i) {
        const double a = 2 * kPi * i / steps;
        v.push_back(cx + rx * std::cos(a));
        v.push_back(cy + ry * std::sin(a));
    }
    fill(v, {steps}, false);
}

void PictureCanvas::circle(float cx, float cy, float r)
{
    ellipse(cx, cy, r, r);
}

void PictureCanvas::ring(float cx, float cy, float r, float lw)
{
    std::vector<double> v;
    const int steps = 48;
    for (int k = 0; k < 2; ++k) {
        // The second circle, lw further in, becomes the hole, so r is the ring's outer radius.
        const double radius = k == 0 ? r : r - lw;
        for (int i = 0; i < steps; ++i) {
            const double a = 2 * kPi * i / steps;
            v.push_back(cx + radius * std::cos(a));
            v.push_back(cy + radius * std::sin(a));
        }
    }
    fill(v, {steps, 2 * steps}, true);
}

// Builds a rectangle by shifting both ends half the width along the normal. From (0,0) to (10,0)
// at width 2 its corners are (0,1), (10,1), (10,-1) and (0,-1).
void PictureCanvas::line(float x1, float y1, float x2, float y2, float lw)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double len = std::hypot(dx, dy);
    const double h = lw / 2.0;
    // A line without length has no direction to divide by; the end circles still leave a dot.
    if (len > 1e-6) {
        const double nx = -dy / len * h;
        const double ny = dx / len * h;
        std::vector<double> v = {x1 + nx, y1 + ny, x2 + nx, y2 + ny, x2 - nx, y2 - ny, x1 - nx, y1 - ny};
        fill(v, {4}, false);
    }
    // Round ends, so that strokes join without gaps.
    circle(x1, y1, static_cast<float>(h));
    circle(x2, y2, static_cast<float>(h));
}

void PictureCanvas::polyline(std::initializer_list<float> xy, float lw)
{
    const float* p = xy.begin();
    const int n = static_cast<int>(xy.size() / 2);
    for (int i = 0; i + 1 < n; ++i)
        line(p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3], lw);
}

void PictureCanvas::arc(float cx, float cy, float r, float a0, float a1, float lw)
{
    // One chord for each 10 degrees, but at least four: 90 degrees gives 9, 25 degrees gives 4.
    const int steps = std::max(4, static_cast<int>(std::fabs(a1 - a0) / 10));
    float px = cx + r * std::cos(a0 * kPi / 180);
    float py = cy + r * std::sin(a0 * kPi / 180);
    for (int i = 1; i <= steps; ++i) {
        const double a = (a0 + (a1 - a0) * i / steps) * kPi / 180;
        const float x = static_cast<float>(cx + r * std::cos(a));
        const float y = static_cast<float>(cy + r * std::sin(a));
        line(px, py, x, y, lw);
        px = x;
        py = y;
    }
}

float PictureCanvas::textWidth(const char* s, float height, float lw, float gap)
{
    // Half the pen's width sticks out above and below the grid, so the six units share height -
    // lw. At height 14 and width 2 a unit is 2 and a letter 10 wide; two letters with the default
    // gap measure 23.2.
    const float unit = (height - lw) / 6.0f;
    const size_t n = std::strlen(s);
    return n == 0 ? 0.0f : n * (unit * 4 + lw) + (n - 1) * unit * gap;
}

float PictureCanvas::text(const char* s, float x, float y, float height, float lw, float gap)
{
    const float unit = (height - lw) / 6.0f;
    // The gap follows the last letter too, so the returned advance is one gap more than textWidth.
    const float advance = unit * 4 + lw + unit * gap;
    const float left = x;
    for (; *s; ++s) {
        const char* strokes = glyphStrokes(*s);
        if (strokes) {
            bool down = false;
            float px = 0;
            float py = 0;
            for (const char* p = strokes; *p; ++p) {
                if (*p == ' ') {
                    down = false;
                    continue;
                }
                const float gx = x + lw / 2 + (p[0] - '0') * unit;
                const float gy = y + lw / 2 + (p[1] - '0') * unit;
                // Skips the pair's second digit, and the loop's own step the first. Each stroke
                // therefore needs an even number of digits, or the loop would run past the
                // string's end.
                ++p;
                if (down)
                    line(px, py, gx, gy, lw);
                px = gx;
                py = gy;
                down = true;
            }
        }
        x += advance;
    }
    return x - left;
}

// Writes (width + 7) / 8 bytes a row, 39 for a width of 310. Coverage of 112 or more out of 255
// sets the bit; pixel 10 is 0x20 in byte 1 of its row.
void PictureCanvas::toMono(unsigned char* out) const
{
    const int rowBytes = (m_width + 7) / 8;
    std::memset(out, 0, static_cast<size_t>(rowBytes) * m_height);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if (coverage(x, y) >= 112)
                out[y * rowBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
}

void PictureCanvas::toCoverage(unsigned char* out) const
{
    std::memcpy(out, m_mask.data(), m_mask.size());
}

// Expects a picture of the mask's own size, with no padding between rows. Each channel is blended
// by coverage: 100 painted with 200 at coverage 128 becomes 150.
void PictureCanvas::paint(unsigned char* pixels, int bytes, unsigned rgb) const
{
    const int channel[3] = {static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                            static_cast<int>((rgb >> 16) & 0xFF)};
    for (size_t i = 0; i < m_mask.size(); ++i) {
        const int k = m_mask[i];
        if (k == 0)
            continue;
        unsigned char* px = pixels + i * bytes;
        for (int c = 0; c < 3; ++c)
            px[c] = static_cast<unsigned char>((px[c] * (255 - k) + channel[c] * k) / 255);
        // Alpha moves towards opaque by the same share: 0 at coverage 128 becomes 128, while 255
        // stays.
        if (bytes == 4)
            px[3] = static_cast<unsigned char>(px[3] + (255 - px[3]) * k / 255);
    }
}

void paintGradient(unsigned char* pixels, int width, int height, int bytes, unsigned top, unsigned bottom)
{
    for (int y = 0; y < height; ++y) {
        // Runs from 0 in the first row to 255 in the last; three rows get 0, 127 and 255. A single
        // row takes the top colour, which also avoids dividing by zero.
        const int t = height > 1 ? y * 255 / (height - 1) : 0;
        unsigned char c[3];
        for (int k = 0; k < 3; ++k) {
            const int a = (top >> (8 * k)) & 0xFF;
            const int b = (bottom >> (8 * k)) & 0xFF;
            c[k] = static_cast<unsigned char>(a + (b - a) * t / 255);
        }
        for (int x = 0; x < width; ++x) {
            unsigned char* px = pixels + (static_cast<size_t>(y) * width + x) * bytes;
            px[0] = c[0];
            px[1] = c[1];
            px[2] = c[2];
            // Old pixels are replaced, not blended, so a gradient used as background has to come
            // before `paint`.
            if (bytes == 4)
                px[3] = 255;
        }
    }
}
