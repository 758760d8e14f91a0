/*
 * Builds the outline of a stroked line or a filled polygon from a list of points, hands it to
 * AGG's rasteriser and blends the covered pixels into a screen view or a picture. Points, width,
 * window and target position feed a cache: changing one makes the next renderPolyline or
 * renderPolygon rebuild the cells, while colour and opacity are applied in the sweep and cost no
 * rebuild. A polyline becomes two offset sides joined into a ring; a polygon is first cut to the
 * clipping window, if set. Both then pass through addOutline, which shifts them to buffer rows and
 * cuts them near the target, and end in render. A target must be bound first, or nothing is drawn.
 */
#include "graphics/Poly.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Media.h"

#include <cmath>

namespace {

constexpr float kEpsilon = 1e-6f;
// Outline points further outside the target than this are cut before they reach the rasteriser.
constexpr double kGuard = 4.0;

int sign(float v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool nearZero(float v)
{
    return v >= -kEpsilon && v <= kEpsilon;
}

// The direction turned by a quarter and scaled: from (0,0) to (10,0) with halfWidth 2 gives (0,2).
// A negative halfWidth gives the opposite side. Points closer than kEpsilon are not normalised, so
// their normal stays close to zero instead of dividing by a vanishing length.
Point normalTo(const Point& from, const Point& to, float halfWidth)
{
    float ux = to.x - from.x;
    float uy = to.y - from.y;
    const float length = std::hypot(ux, uy);
    if (length > kEpsilon) {
        ux /= length;
        uy /= length;
    }
    return Point{halfWidth * -uy, halfWidth * ux};
}

// One pass of a clip against an axis-parallel line, in double: keeps the points whose coordinate
// (x when axis is 0, else y) lies on the kept side of bound. A crossing comes from the line's
// implicit form, whose products of float coordinates are exact, so an edge between far-off points
// keeps its nearby part in place.
void clipAxis(const Vector<Poly::Vertex>& in, Vector<Poly::Vertex>* out, int axis, double bound, bool keepAbove)
{
    // Cleared before in is read, so in and out must be different vectors.
    out->clear();
    const unsigned n = in.count();
    if (n == 0)
        return;
    auto inside = [&](const Poly::Vertex& p) {
        const double v = axis == 0 ? p.x : p.y;
        return keepAbove ? v >= bound : v <= bound;
    };
    // Starting from the last point makes the closing edge the first one tested.
    const Poly::Vertex* prev = &in.begin()[n - 1];
    for (unsigned i = 0; i < n; ++i) {
        const Poly::Vertex* cur = &in.begin()[i];
        const bool curIn = inside(*cur);
        // The two ends lie on different sides of bound, so their coordinates on this axis differ
        // and the division below is never by zero. From (-10,0) to (10,20) with x bound -4: dx and
        // dy are 20, c is 200, and y = (20 * -4 + 200) / 20 = 6.
        if (curIn != inside(*prev)) {
            const double dx = cur->x - prev->x;
            const double dy = cur->y - prev->y;
            const double c = cur->x * prev->y - prev->x * cur->y;
            if (axis == 0)
                out->append(Poly::Vertex{bound, (dy * bound + c) / dx});
            else
                out->append(Poly::Vertex{(dx * bound - c) / dy, bound});
        }
        if (curIn)
            out->append(*cur);
        prev = cur;
    }
}

} // namespace

Poly::Poly()
    : m_picture(nullptr)
    , m_reference(0)
    , m_fillRule(0)
    , m_lastWidth(0)
    , m_dirty(true)
    , m_clipX(0)
    , m_clipY(0)
    , m_clipW(0)
    , m_clipH(0)
    , m_opacity(1.0f)
    , m_clipping(false)
    , m_kind(KindNone)
    , m_target(TargetNone)
    , m_rowOffset(0)
    , m_builds(0)
{
    // AGG 2.6's default gamma is linear: coverage k maps to k.
    for (int k = 0; k < 256; ++k)
        m_gamma[k] = static_cast<unsigned char>(k);
    // Non-zero winding keeps a part filled where the outline overlaps itself in the same
    // direction, as a folded stroke can; even-odd would leave a hole there.
    m_rasterizer.filling_rule(agg::fill_non_zero);
}

Poly::Poly(DisplayAdapter* view)
    : Poly()
{
    setDisplay(view);
}

Poly::Poly(const Media::MediaImage* picture, int reference)
    : Poly()
{
    m_reference = reference;
    bindPicture(picture);
}

// The buffer points straight at the picture's pixels, so they must stay in place for as long as
// this object renders.
void Poly::bindPicture(const Media::MediaImage* picture)
{
    m_picture = picture;
    m_target = TargetNone;
    if (!picture)
        return;
    const unsigned bytes = picture->bpp / 8u;
    // Rows are taken as packed without padding: 10 pixels at 24 bits are 30 bytes apart.
    m_buffer.attach(picture->pixels, picture->width, picture->height, static_cast<int>(picture->width * bytes));
    // A record without pixels or of another depth keeps its size but draws nothing.
    if (picture->pixels && picture->width > 0 && picture->height > 0 && (picture->bpp == 24 || picture->bpp == 32))
        m_target = picture->bpp == 24 ? TargetPicture24 : TargetPicture32;
}

// Has no effect on an object bound to a picture. Scroll is read here alone, so a view that has
// scrolled since must be set again before rendering.
void Poly::setDisplay(DisplayAdapter* view)
{
    if (m_picture || !view)
        return;
    const unsigned char* oldStart = m_buffer.buf();
    const unsigned oldWidth = m_buffer.width();
    const unsigned oldHeight = m_buffer.height();
    const int oldOffset = m_rowOffset;
    view->attachBuffer(&m_buffer);
    // Added to each y in addOutline: with a scroll of 20 and 5 hidden rows, a point at y 30 lands
    // in buffer row 5. The cached cells are in buffer rows, hence the comparison below.
    m_rowOffset = -(view->getScroll() + view->getHiddenRows());
    m_target = m_buffer.buf() && m_buffer.width() > 0 && m_buffer.height() > 0 ? TargetView : TargetNone;
    // The same place of the screen keeps the outline already built.
    if (m_buffer.buf() != oldStart || m_buffer.width() != oldWidth || m_buffer.height() != oldHeight
        || m_rowOffset != oldOffset)
        m_dirty = true;
}

void Poly::addPoint(float x, float y)
{
    addPoint(Point{x, y});
}

// Points beyond MaxPoints are dropped silently.
void Poly::addPoint(const Point& point)
{
    m_dirty = true;
    if (m_points.count() < MaxPoints)
        m_points.append(point);
}

// Target, opacity and clipping window survive.
void Poly::reset()
{
    m_points.clear();
    m_first.clear();
    m_second.clear();
    m_lastWidth = 0;
    m_dirty = true;
}

// The window is in the coordinates of the points, before the row offset, and is applied by
// buildPolygon, not to polylines.
void Poly::setClipping(float x, float y, float width, float height)
{
    m_clipX = x;
    m_clipY = y;
    m_clipW = width;
    m_clipH = height;
    m_clipping = true;
    m_dirty = true;
}

void Poly::resetClipping()
{
    if (m_clipping) {
        m_clipping = false;
        m_dirty = true;
    }
}

// Also records the width, so a caller that gets true has to build. The kind is compared too
// because a polyline of width 0 would otherwise match a polygon's cells.
bool Poly::needsBuild(float width, Kind kind)
{
    bool rebuild = m_dirty || kind != m_kind;
    if (!(m_lastWidth == width)) {
        m_lastWidth = width;
        rebuild = true;
    }
    return rebuild;
}

void Poly::renderPolyline(float width, unsigned colour)
{
    if (m_points.count() < 2 || m_target == TargetNone)
        return;
    if (needsBuild(width, KindPolyline))
        buildPolyline(width);
    render(colour);
}

void Poly::renderPolygon(unsigned colour)
{
    if (m_points.count() < 2 || m_target == TargetNone)
        return;
    if (needsBuild(0, KindPolygon))
        buildPolygon();
    render(colour);
}

// At the far end the normal is taken looking back along the line and so points the other way;
// first swaps the two points to keep each side continuous. For (0,0) to (10,0) with halfWidth 2,
// m_first gets (0,-2) then (10,-2), and m_second (0,2) then (10,2).
void Poly::endPoint(const Point& p, const Point& toward, float halfWidth, bool first)
{
    const Point n = normalTo(p, toward, halfWidth);
    const Point minus{p.x - n.x, p.y - n.y};
    const Point plus{p.x + n.x, p.y + n.y};
    m_first.append(first ? minus : plus);
    m_second.append(first ? plus : minus);
}

// Adds the joint at the middle point: one crossing on the inside of the turn, a bevel of two
// points on the outside. For (0,0), (10,0), (10,10) with halfWidth 2, turn is 100, so m_second is
// the inner side; tA and tB are both 0.8 and give (8,2), while m_first gets (10,-2) and (12,0).
void Poly::getCoords(const Point* three, float halfWidth)
{
    const Point& p0 = three[0];
    const Point& p1 = three[1];
    const Point& p2 = three[2];
    const float ax = p1.x - p0.x;
    const float ay = p1.y - p0.y;
    const float turn = ax * (p2.y - p0.y) - ay * (p2.x - p0.x);
    const float s = turn <= 0 ? 1.0f : -1.0f;
    Vector<Point>& inner = turn <= 0 ? m_first : m_second;
    Vector<Point>& outer = turn <= 0 ? m_second : m_first;

    Point nA = normalTo(p0, p1, s * halfWidth);
    Point nB = normalTo(p1, p2, s * halfWidth);

    const float dAx = p1.x - p0.x, dAy = p1.y - p0.y;
    const float dBx = p1.x - p2.x, dBy = p1.y - p2.y;
    const float rx = (p2.x - nB.x) - (p0.x - nA.x);
    const float ry = (p2.y - nB.y) - (p0.y - nA.y);
    const float den = dBy * dAx - dBx * dAy;
    const float numA = rx * dBy - ry * dBx;
    const float numB = dAy * rx - dAx * ry;
    // Parallel segments have no single crossing, and short ones may cross beyond their ends; the
    // inner side then gets no point here and runs straight on to its next one.
    if (!nearZero(den)) {
        const float tA = numA / den;
        const float tB = numB / den;
        if (tA >= 0 && tA <= 1 && tB >= 0 && tB <= 1)
            inner.append(Point{p0.x - nA.x + tA * dAx, p0.y - nA.y + tA * dAy});
    }
    outer.append(Point{p1.x + nA.x, p1.y + nA.y});
    outer.append(Point{p1.x + nB.x, p1.y + nB.y});
}

void Poly::buildPolyline(float width)
{
    m_dirty = false;
    m_kind = KindPolyline;
    ++m_builds;
    const float h = width / 2;
    m_first.clear();
    m_second.clear();
    const unsigned n = m_points.count();
    const Point* p = m_points.begin();
    endPoint(p[0], p[1], h, true);
    for (unsigned i = 1; i + 1 < n; ++i)
        getCoords(&p[i - 1], h);
    endPoint(p[n - 1], p[n - 2], h, false);

    m_outline.clear();
    for (const Point& q : m_first)
        m_outline.append(q);
    // The second side is walked backwards so that the two sides form one ring.
    for (unsigned i = m_second.count(); i > 0; --i)
        m_outline.append(m_second.begin()[i - 1]);
    addOutline(m_outline.begin(), m_outline.count());
}

void Poly::buildPolygon()
{
    m_dirty = false;
    m_kind = KindPolygon;
    m_lastWidth = 0;
    ++m_builds;
    if (m_clipping)
        clipPolygon();
    // Clipping may leave nothing; without this reset the previous shape's cells would be swept
    // again.
    if (m_points.count() < 2) {
        m_rasterizer.reset();
        return;
    }
    addOutline(m_points.begin(), m_points.count());
}

void Poly::addOutline(const Point* outline, unsigned count)
{
    // Emptied first, so each early return below leaves nothing to draw.
    m_rasterizer.reset();
    m_guardA.clear();
    const double width = m_buffer.width();
    const double height = m_buffer.height();
    bool far = false;
    for (unsigned i = 0; i < count; ++i) {
        const Vertex p{outline[i].x, static_cast<double>(outline[i].y) + m_rowOffset};
        // One infinite or NaN coordinate discards the whole outline, before it could reach the
        // conversion to int.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
        far = far || p.x < -kGuard || p.y < -kGuard || p.x > width + kGuard || p.y > height + kGuard;
        m_guardA.append(p);
    }
    if (far) {
        // Four passes swap the two buffers, so the result ends in m_guardA again.
        clipAxis(m_guardA, &m_guardB, 0, -kGuard, true);
        clipAxis(m_guardB, &m_guardA, 0, width + kGuard, false);
        clipAxis(m_guardA, &m_guardB, 1, -kGuard, true);
        clipAxis(m_guardB, &m_guardA, 1, height + kGuard, false);
    }
    if (m_guardA.count() < 2)
        return;
    m_rasterizer.clip_box(-kGuard, -kGuard, width + kGuard, height + kGuard);
    const Vertex* p = m_guardA.begin();
    // AGG takes 24.8 fixed point: 2.5 becomes 640. The last edge needs no line_to, as the
    // rasteriser closes the polygon when swept.
    m_rasterizer.move_to(static_cast<int>(p[0].x * 256.0), static_cast<int>(p[0].y * 256.0));
    for (unsigned i = 1; i < m_guardA.count(); ++i)
        m_rasterizer.line_to(static_cast<int>(p[i].x * 256.0), static_cast<int>(p[i].y * 256.0));
}

void Poly::clipPolygon()
{
    m_window.clear();
    m_window.append(Point{m_clipX, m_clipY});
    m_window.append(Point{m_clipX + m_clipW, m_clipY});
    m_window.append(Point{m_clipX + m_clipW, m_clipY + m_clipH});
    m_window.append(Point{m_clipX, m_clipY + m_clipH});
    // The stored points are replaced, so points() gives the cut shape and resetClipping() does not
    // bring back what was removed.
    m_points = clip(m_points, m_window);
}

// Sutherland-Hodgman: the subject is cut by one window edge after another. The subject must not be
// m_clipA, which is cleared first.
const Vector<Point>& Poly::clip(const Vector<Point>& subject, const Vector<Point>& window)
{
    m_clipA.clear();
    const unsigned n = window.count();
    if (n < 3 || subject.count() == 0)
        return m_clipA;
    const Point* w = window.begin();
    // The window's winding, from its first three corners, so that corners in either order work:
    // (0,0), (10,0), (10,10) give 1.
    const int direction = sign((w[1].x - w[0].x) * (w[2].y - w[0].y) - (w[2].x - w[0].x) * (w[1].y - w[0].y));
    m_clipA = subject;
    for (unsigned e = 0; e < n; ++e) {
        const Point& e1 = w[(e + n - 1) % n];
        const Point& e2 = w[e];
        edgeClip(m_clipA, e1, e2, direction, &m_clipB);
        m_clipA = m_clipB;
        if (m_clipA.count() == 0)
            break;
    }
    return m_clipA;
}

void Poly::edgeClip(const Vector<Point>& in, const Point& e1, const Point& e2, int direction, Vector<Point>* out)
{
    out->clear();
    const unsigned n = in.count();
    if (n == 0)
        return;
    const float ex = e2.x - e1.x;
    const float ey = e2.y - e1.y;
    auto side = [&](const Point& p) { return sign(ex * (p.y - e1.y) - ey * (p.x - e1.x)); };
    const Point* p = in.begin();
    const Point& last = p[n - 1];
    // A point is outside when its side is the opposite of direction, making the sum 0; one on the
    // edge line has side 0 and is kept. The last point goes out first, so the loop below leaves it
    // out.
    if (side(last) + direction != 0)
        out->append(last);
    const Point* q = &last;
    for (unsigned i = 0; i < n; ++i) {
        const int sq = side(*q);
        const int sp = side(p[i]);
        // Strictly opposite sides only: an end on the line is already kept as a point, and a
        // crossing would duplicate it.
        if (sq == -sp && sp != 0) {
            const float dx = p[i].x - q->x;
            const float dy = p[i].y - q->y;
            const float den = ey * dx - ex * dy;
            if (!nearZero(den)) {
                const float t = ((e1.x - q->x) * ey - (e1.y - q->y) * ex) / den;
                if (t > 0 && t < 1)
                    out->append(Point{q->x + t * dx, q->y + t * dy});
            }
        }
        if (i + 1 < n && sp + direction != 0)
            out->append(p[i]);
        q = &p[i];
    }
}

void Poly::render(unsigned colour)
{
    if (m_target == TargetNone)
        return;
    int o;
    if (m_opacity < 0)
        o = 0;
    else if (m_opacity > 1)
        o = 255;
    else
        o = static_cast<int>(m_opacity * 255);
    if (std::isnan(m_opacity))
        o = 0;
    // Must come before min_x() and max_x(): it closes and sorts the outline, and returns false
    // when there are no cells.
    if (!m_rasterizer.rewind_scanlines())
        return;
    m_scanline.reset(m_rasterizer.min_x(), m_rasterizer.max_x());
    const int r = colour & 0xFF;
    const int g = (colour >> 8) & 0xFF;
    const int b = (colour >> 16) & 0xFF;
    // Byte order of the target's first three channels.
    const int c0 = m_target == TargetView ? r : b;
    const int c2 = m_target == TargetView ? b : r;
    const int bytes = m_target == TargetPicture32 ? 4 : 3;
    const int width = static_cast<int>(m_buffer.width());
    const int height = static_cast<int>(m_buffer.height());
    // v is at most 255 * 255 = 65025 of 65536, so full coverage takes a channel from 0 to 253 for
    // a target of 255.
    auto blend = [](unsigned char* px, int target, int v) {
        *px = static_cast<unsigned char>((*px * 65536 + v * (target - *px)) >> 16);
    };
    while (m_rasterizer.sweep_scanline(m_scanline)) {
        const int y = m_scanline.y();
        // The guard margin lets cells lie up to a few pixels outside the buffer; such rows are
        // skipped here and spans trimmed below.
        if (y < 0 || y >= height)
            continue;
        unsigned char* row = m_buffer.row_ptr(y);
        unsigned spans = m_scanline.num_spans();
        for (auto span = m_scanline.begin(); spans > 0; --spans, ++span) {
            int x = span->x;
            int len = span->len;
            const unsigned char* covers = span->covers;
            // With x -3 and len 10, the first three covers are skipped and 7 pixels are drawn from
            // column 0.
            if (x < 0) {
                len += x;
                covers -= x;
                x = 0;
            }
            // May turn len negative for a span right of the buffer; the loop then does not run.
            if (x + len > width)
                len = width - x;
            for (int i = 0; i < len; ++i) {
                const int v = m_gamma[covers[i]] * o;
                if (v == 0)
                    continue;
                unsigned char* px = row + (x + i) * bytes;
                blend(px, c0, v);
                blend(px + 1, g, v);
                blend(px + 2, c2, v);
                // The fourth channel moves towards the opacity, with the same weight as the
                // colours.
                if (bytes == 4)
                    blend(px + 3, o, v);
            }
        }
    }
}
