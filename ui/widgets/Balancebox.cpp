/*
 * Edits and paints a curve through evenly spaced points, with a marker showing where the live
 * input meets it. Keys change the values, changed() then marks the polyline stale and notifies,
 * and the next paint rebuilds it. The selected index ties the parts together: -1 means no point is
 * being edited, and while autoSelect is on, setPoint(short) moves the selection along with the
 * input.
 */
#include "ui/widgets/Balancebox.h"

#include "base/MathUtils.h"
#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Poly.h"
#include "settings/Locale.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace WidgetPaint;

namespace {

constexpr int cMESSAGE_PERCENT = 26;
constexpr float cLIMIT = 100.0f;
// Point k sits at the input -6000 + 1000 k.
constexpr int cFIRST_INPUT = -6000;
constexpr int cPOINT_SPACING = 1000;

// Catmull-Rom through the values around segment k - 1 ... k, extended straight past the ends.
float segmentEnd(const float* v, int k, int side)
{
    // k is the right end of the segment. Past an end the last slope is continued: first values 10
    // and 30 give -10 as the value before them.
    const int last = Balancebox::PointCount - 1;
    if (side < 0)
        return k >= 2 ? v[k - 2] : 2 * v[0] - v[1];
    return k + 1 <= last ? v[k + 1] : 2 * v[last] - v[last - 1];
}

} // namespace

Balancebox::Balancebox(Font_Enum f)
    : FormComponent(true), pointCount(PointCount), values{}, markerX(0), markerY(0), xMin(-150), xMax(150),
      actualPoint(0), input(0), font(f), selected(-1), coarse(false), autoSelect(true), rebuild(true),
      poly(new Poly())
{
    setDimensions(-1, 100, 10);
    setPoint(0, 0);
}

Balancebox::~Balancebox()
{
    delete poly;
}

// At least 1 for a range narrower than the graph, because pointPosition and buildCurve divide by
// it.
int Balancebox::rangeUnits() const
{
    const int units = (xMax - xMin) / GraphWidth;
    return units == 0 ? 1 : units;
}

void Balancebox::getValues(signed char* out) const
{
    // Values are kept as floats because neighbours move by fractions; 12.8 is handed out as 13.
    for (int k = 0; k < PointCount; ++k)
        out[k] = static_cast<signed char>(std::lround(values[k]));
}

void Balancebox::setValues(signed char* in)
{
    for (int k = 0; k < PointCount; ++k)
        values[k] = in[k];
    // A selection beyond the usable points is dropped, and the focus is handed back with it.
    if (selected >= pointCount) {
        if (isFocused())
            returnFocus();
        selected = -1;
    }
    changed();
}

void Balancebox::setPoint(short in)
{
    input = in;
    // With the limits at -150 and 150 this is one pixel per 40 input units: input 1000 gives 25
    // and markerX 175.
    const long long num = static_cast<long long>(in) * 300;
    const long long den = static_cast<long long>(xMax - xMin) * 40;
    long long px = 0;
    if (den > 0) {
        // Nearest pixel, halves down; negative inputs toward zero.
        px = num >= 0 ? (2 * num + den - 1) / (2 * den) : num / den;
    }
    markerX = static_cast<short>(px - xMin);

    // Finds the segment holding the input: 1500 gives i = 7, l = 1000 and t = 0.5. An input past
    // either end has t clamped and so takes the end point's value.
    int i = 0;
    while (i < PointCount - 2 && in > cFIRST_INPUT + cPOINT_SPACING * (i + 1))
        ++i;
    const int l = cFIRST_INPUT + cPOINT_SPACING * i;
    const float t = std::min(1.0f, std::max(0.0f, static_cast<float>(in - l) / cPOINT_SPACING));
    const float p0 = 40 * segmentEnd(values, i + 1, -1);
    const float p3 = 40 * segmentEnd(values, i + 1, 1);
    const float out = getCatmul(t, p0, 40 * values[i], 40 * values[i + 1], p3);
    actualPoint = static_cast<short>(out / 40);
    // Values are scaled by 40 here, so 100 becomes 4000 and lands on row 0, 0 on row 40 and -100
    // on row 80.
    markerY = static_cast<short>(40 - static_cast<int>(out / 100));
    // Follows the nearer point, the left one at exactly half way, but only once a point is
    // selected, so moving a stick never starts editing.
    if (autoSelect && selected >= 0)
        selected = static_cast<int16_t>(in - l > cPOINT_SPACING / 2 ? i + 1 : i);
}

// Places only the marker; the input, the actual point and the selection stay as they are.
void Balancebox::setPoint(short x, short y)
{
    int divisor = (xMax - xMin) * 40 / 300;
    if (divisor == 0)
        divisor = 1;
    markerX = static_cast<short>(x / divisor - xMin);
    markerY = static_cast<short>(40 - y / 100);
}

void Balancebox::setXLimits(short lo, short hi)
{
    xMin = lo;
    xMax = hi;
}

bool Balancebox::setFocus(bool focus)
{
    if (!focus)
        selected = -1;
    return FormComponent::setFocus(focus);
}

// The selection is cleared before the focus goes back; autoSelect keeps its setting for the next
// visit.
void Balancebox::leave()
{
    selected = -1;
    coarse = false;
    returnFocus();
}

void Balancebox::changed()
{
    rebuild = true;
    notify(this);
}

// Needs a valid selected index, which buttonClicked checks. At the limit nothing changes and
// nobody is notified.
void Balancebox::stepValue(int step, bool up)
{
    const float old = values[selected];
    const float next = up ? std::min(old + static_cast<float>(step), cLIMIT) : std::max(old - static_cast<float>(step), -cLIMIT);
    if (next == old)
        return;
    values[selected] = next;
    if (autoSelect) {
        // Uses the distance really moved after clamping. A rise of 1 lifts the neighbours by 0.8,
        // 0.1, about 0.03 and 0.0125 at distances 1 to 4.
        const float d = next - old;
        for (int j = std::max(0, selected - 4); j <= std::min(PointCount - 1, selected + 4); ++j) {
            if (j == selected)
                continue;
            const int distance = std::abs(selected - j);
            const float moved = values[j] + 0.8f * d / static_cast<float>(distance * distance * distance);
            values[j] = up ? std::min(moved, cLIMIT) : std::max(moved, -cLIMIT);
        }
    }
    changed();
}

bool Balancebox::buttonClicked(ButtonCode key, int count)
{
    const bool hasPoint = selected >= 0 && selected < PointCount;
    // The step grows with count: at 10 it is 3, or 12 in coarse mode.
    const int step = (coarse ? 10 : 1) + count / 5;
    switch (key) {
    case KEY_ENTER:
        if (selected == pointCount - 1 || (autoSelect && hasPoint)) {
            leave();
        } else if (!hasPoint) {
            // Must come before setPoint, which moves the selection to the input's point only when
            // one is already selected.
            selected = 0;
            setPoint(input);
        } else {
            ++selected;
        }
        return consume();
    case KEY_ESC:
        if (!hasPoint)
            return false;
        if (selected == 0 || autoSelect)
            leave();
        else
            --selected;
        return consume();
    case KEY_2:
        if (!hasPoint)
            return false;
        autoSelect = !autoSelect;
        return consume();
    case KEY_MENU:
        if (!hasPoint)
            return false;
        coarse = !coarse;
        return consume();
    case KEY_3:
        if (!hasPoint)
            return false;
        // The first count clears the selected point, a higher one the whole curve.
        if (count > 1) {
            std::fill(values, values + PointCount, 0.0f);
            waitForRelease();
        } else {
            values[selected] = 0;
        }
        changed();
        return consume();
    case KEY_UP:
    case KEY_DOWN:
        if (!hasPoint)
            return false;
        stepValue(step, key == KEY_UP);
        return consume();
    default:
        return false;
    }
}

// The coordinates belong to the adapter that starts five pixels left of and above the graph, hence
// the extra 5: value 100 gives y 5, -100 gives 85. The last point sits one pixel further left than
// its spacing suggests.
void Balancebox::pointPosition(int k, int* px, int* py) const
{
    *px = (25 * k - 150) / rangeUnits() - xMin + 4 + (k < PointCount - 1 ? 1 : 0);
    *py = 45 - static_cast<int>(80 * values[k] / 200);
}

void Balancebox::buildCurve()
{
    rebuild = false;
    poly->reset();
    poly->setOpacity(0.8f);
    // A quarter of a segment, 6.25 pixels when rangeUnits() is 1.
    const float s = 25.0f / static_cast<float>(rangeUnits() * 4);
    auto yOf = [](float v) { return 40 - 80 * v / 200; };
    float x = 0;
    for (int k = 1; k < PointCount; ++k) {
        poly->addPoint(x, yOf(values[k - 1]));
        x += s;
        const float p0 = segmentEnd(values, k, -1);
        const float p3 = segmentEnd(values, k, 1);
        for (float t : {0.25f, 0.5f, 0.75f}) {
            poly->addPoint(x, yOf(getCatmul(t, p0, values[k - 1], values[k], p3)));
            x += s;
        }
    }
    // The loop adds only the left end of each segment and three points inside it, so the last
    // point is added here.
    poly->addPoint(x, yOf(values[PointCount - 1]));
}

void Balancebox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    DisplayAdapter graph(view);
    graph.setDimensions(5, 10, GraphWidth, GraphHeight);
    useRole(&graph, focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
    graph.rectangle(0, 0, GraphWidth, GraphHeight);
    graph.line(0, GraphHeight / 2, GraphWidth - 1, GraphHeight / 2);
    // A box that cannot take the focus shows just its border and middle line.
    if (!isFocusable())
        return;

    if (isFocused() && selected < 0)
        focusFrame(view, height);

    // The view moves with its list, so the polyline is bound to it at every paint.
    poly->setDisplay(&graph);
    if (rebuild)
        buildCurve();
    poly->renderPolyline(2, GetColor(CR_DARK));

    liveMarker(&graph, markerX, markerY, CR_HIGHLIGHT, CR_HIGHLIGHT);

    DisplayAdapter points(view);
    points.setDimensions(0, 5, GraphWidth + 10, GraphHeight + 10);
    for (int k = 0; k < PointCount; ++k) {
        int px;
        int py;
        pointPosition(k, &px, &py);
        curvePoint(&points, px, py, k == selected);
    }

    useRole(&points, CR_TEXT);
    int zeroX;
    int unused;
    // Point 6 lies at input 0, so its x places the zero axis.
    pointPosition(6, &zeroX, &unused);
    points.line(zeroX, 28, zeroX, 65);
    // Shared by all boxes and reused between paints, so it is cleared before each label.
    static String label(16);
    String* percent = locale.get(cMESSAGE_PERCENT);
    const Font_Enum face = FONT_MINI | FONT_XOR;
    // Labels every second point from -100 to 100 in steps of 50, each centred under its point.
    for (int k = 2; k <= 10; k += 2) {
        label.clear();
        label.int2string(25 * k - 150);
        label.append(percent ? percent->c_str() : "%");
        int px;
        pointPosition(k, &px, &unused);
        points.string(px - textWidth(face, label.c_str()) / 2, 70, label, face);
    }
}
