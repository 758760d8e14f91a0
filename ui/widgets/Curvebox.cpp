/*
 * Edits a transfer curve point by point and draws it in a graph, and also provides a small preview
 * box for such curves. setType() and setValues() fill the point arrays; key presses change the
 * selected point and go through edited(), which saves the curve, marks it for rebuilding and
 * notifies the owner. The polyline is derived data, regenerated by printCurve() at the next paint
 * when rebuild is set, so code that changes points must set that flag. The saved copy lets a user
 * try other types and get the earlier points back. The preview keeps pointers to its owner's data
 * instead of copying it.
 */
#include "ui/widgets/Curvebox.h"

#include "base/MathUtils.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Poly.h"
#include "settings/Locale.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>
#include <cstring>

using namespace WidgetPaint;

namespace {

constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_IN = 151;
constexpr int cMESSAGE_OUT = 152;
constexpr int cMESSAGE_POINT = 167;
// Outputs may overshoot 100 percent up to this limit, which still fits a signed char.
constexpr int cLIMIT_Y = 125;

const char* message(int id, const char* fallback)
{
    String* text = locale.get(id);
    return text ? text->c_str() : fallback;
}

// The texts drawn at every paint, rebuilt without allocating.
String& paintText()
{
    static String text(String::MaxLength + 1);
    return text;
}

// The points in use, within the arrays whatever a screen wrote into pointCount.
int usedPoints(int pointCount)
{
    return std::max(0, std::min(pointCount, cCURVE_POINTS));
}

// Integer division by d, with 1 taken for a range too narrow to give a divisor.
int safeDivide(int n, int d)
{
    return n / (d == 0 ? 1 : d);
}

} // namespace

int Curvebox::typePointCount(int t)
{
    // Indexed by the numeric curve type, so the order must match CurveType; a value outside 0 to
    // 12 gives no points.
    static const int8_t counts[13] = {1, 1, 3, 3, 3, 4, 4, 4, 3, 5, 7, 9, 3};
    return (t >= 0 && t <= 12) ? counts[t] : 0;
}

Curvebox::Curvebox(Font_Enum f)
    : FormComponent(true), poly(nullptr), pointCount(1), type(TypeNotSet), xs{}, ys{}, savedType(CURVE_STANDARD),
      savedXs{}, savedYs{}, markerX(0), markerY(0), xMin(-100), xMax(100), font(f), selected(-1), coarse(0),
      throttle(0), smooth(0), rebuild(1)
{
    setDimensions(-1, 140, 10);
    // As savedType is already the standard type, this takes the restoring branch of setType() and
    // copies the zeroed saved points.
    setType(CURVE_STANDARD, true);
    setPoint(0, 0);
    poly = new Poly();
}

Curvebox::~Curvebox()
{
    delete poly;
}

// Spaces n points evenly between the X limits, and with spreadY puts them on the diagonal. Five
// points over -100 to 100 become -100, -50, 0, 50 and 100.
void Curvebox::spreadPoints(int n, bool spreadY)
{
    if (n < 1)
        return;
    for (int i = 0; i < n - 1; ++i) {
        const auto v = static_cast<signed char>(xMin + i * (xMax - xMin) / (n - 1));
        xs[i] = v;
        if (spreadY)
            ys[i] = v;
    }
    // The end and the middle are set directly, so integer division cannot shift them. The order
    // matters for n = 1: both lines write index 0, and the middle value has to win.
    xs[n - 1] = static_cast<signed char>(xMax);
    xs[n / 2] = static_cast<signed char>((xMax + xMin) / 2);
    if (spreadY) {
        ys[n - 1] = static_cast<signed char>(xMax);
        ys[n / 2] = static_cast<signed char>((xMax + xMin) / 2);
    }
}

void Curvebox::setType(CurveType t, bool spread)
{
    rebuild = 1;
    if (t == type)
        return;
    type = t;
    // Returning to the saved type brings back its points, whatever spread says, instead of the
    // default shape.
    if (t == savedType) {
        std::memcpy(xs, savedXs, sizeof xs);
        std::memcpy(ys, savedYs, sizeof ys);
        pointCount = static_cast<int8_t>(typePointCount(t));
        notify(this);
        return;
    }
    switch (t) {
    case CURVE_STANDARD:
    case CURVE_CONSTANT:
        pointCount = 1;
        ys[0] = 0;
        if (spread) {
            xs[0] = static_cast<signed char>((xMin + xMax) / 2);
            notify(this);
        }
        break;
    case CURVE_X_POSITIVE:
    case CURVE_X_NEGATIVE:
    case CURVE_ABSOLUTE: {
        // These rows hold outputs only, for inputs at the low limit, the middle and the high
        // limit. The row index relies on the three types being consecutive in CurveType.
        static const signed char shapes[3][3] = {{0, 0, 100}, {-100, 0, 0}, {100, 0, 100}};
        pointCount = 3;
        std::memcpy(ys, shapes[t - CURVE_X_POSITIVE], 3);
        if (spread) {
            spreadPoints(3, false);
            notify(this);
        }
        break;
    }
    case CURVE_PLUS:
    case CURVE_MINUS:
    case CURVE_SYMMETRIC: {
        // Each row holds four x, y pairs. Two points share x = 0 and form a step: the first row
        // runs (-100, 0), (0, 0), (0, 100), (100, 100). The X limits play no part here.
        static const signed char shapes[3][8] = {{-100, 0, 0, 0, 0, 100, 100, 100},
                                                 {-100, -100, 0, -100, 0, 0, 100, 0},
                                                 {-100, -100, 0, -100, 0, 100, 100, 100}};
        pointCount = 4;
        for (int i = 0; i < 4; ++i) {
            xs[i] = shapes[t - CURVE_PLUS][2 * i];
            ys[i] = shapes[t - CURVE_PLUS][2 * i + 1];
        }
        notify(this);
        break;
    }
    case CURVE_3_POINT:
    case CURVE_5_POINT:
    case CURVE_7_POINT:
    case CURVE_9_POINT:
        pointCount = static_cast<int8_t>(typePointCount(t));
        if (spread) {
            spreadPoints(pointCount, true);
            notify(this);
        }
        break;
    default:
        if (spread) {
            spreadPoints(usedPoints(pointCount), true);
            notify(this);
        }
        break;
    }
}

void Curvebox::saveCurrent()
{
    savedType = type;
    std::memcpy(savedXs, xs, sizeof xs);
    std::memcpy(savedYs, ys, sizeof ys);
}

// Both input arrays must hold as many entries as the type has points.
void Curvebox::setValues(CurveType t, signed char* inXs, signed char* inYs)
{
    // The type goes first because it sets pointCount, which decides how many values are copied.
    setType(t, false);
    const int n = usedPoints(pointCount);
    std::memcpy(xs, inXs, static_cast<size_t>(n));
    std::memcpy(ys, inYs, static_cast<size_t>(n));
    saveCurrent();
    // The new type may have fewer points than the old one, so a selection past the end is dropped
    // along with the focus.
    if (selected >= pointCount) {
        if (isFocused())
            returnFocus();
        selected = -1;
    }
    rebuild = 1;
    notify(this);
}

void Curvebox::getValues(CurveType* t, signed char* outXs, signed char* outYs) const
{
    *t = type;
    const int n = usedPoints(pointCount);
    std::memcpy(outXs, xs, static_cast<size_t>(n));
    std::memcpy(outYs, ys, static_cast<size_t>(n));
}

void Curvebox::setPoint(short x, short y)
{
    // Maps the +-4000 scale to graph pixels. With limits -100 and 100 the divisor is 80, so -4000
    // gives 0, 0 gives 50 and 4000 gives 100. With limits 0 and 100 the divisor is 40 and inputs 0
    // to 4000 fill the width.
    markerX = static_cast<short>(safeDivide(x, (xMax - xMin) * 40 / 100) - xMin / 2);
    // Pixel rows grow downward, so 4000 gives row 0 and -4000 gives row 100.
    markerY = static_cast<short>(50 - y / 80);
}

void Curvebox::setThrottle(bool on)
{
    throttle = on;
    rebuild = 1;
}

void Curvebox::setSmooth(bool on)
{
    smooth = on;
    rebuild = 1;
}

void Curvebox::setXLimits(short lo, short hi)
{
    xMin = lo;
    xMax = hi;
}

bool Curvebox::setFocus(bool focus)
{
    if (!focus)
        selected = -1;
    return FormComponent::setFocus(focus);
}

void Curvebox::edited()
{
    saveCurrent();
    rebuild = 1;
    notify(this);
}

void Curvebox::leave()
{
    coarse = 0;
    selected = -1;
    returnFocus();
}

bool Curvebox::buttonClicked(ButtonCode key, int count)
{
    const bool hasPoint = selected >= 0 && selected < usedPoints(pointCount);
    // The step grows by one for every five in count: a coarse step at count 12 is 10 + 2 = 12.
    const int step = (coarse ? 10 : 1) + count / 5;
    switch (key) {
    case KEY_ENTER:
        // From no selection (-1), ENTER walks through the points in order and leaves after the
        // last; a three-point curve takes four presses.
        if (selected == pointCount - 1)
            leave();
        else
            ++selected;
        return consume();
    case KEY_ESC:
        if (selected > 0) {
            --selected;
            return consume();
        }
        if (selected == 0) {
            leave();
            return consume();
        }
        // With no point selected, ESC is left unconsumed.
        return false;
    case KEY_MENU:
        if (!hasPoint)
            return false;
        coarse = !coarse;
        return consume();
    case KEY_1:
    case KEY_2: {
        if (!hasPoint)
            return false;
        // The end points keep their x, and stopping here also guarantees that both neighbours read
        // below exist.
        if (selected == 0 || selected == usedPoints(pointCount) - 1)
            return consume();
        const int x = xs[selected];
        // A point may meet its neighbour's x but not pass it, which keeps the inputs in ascending
        // order.
        const int next = key == KEY_1 ? std::max(x - step, static_cast<int>(xs[selected - 1]))
                                      : std::min(x + step, static_cast<int>(xs[selected + 1]));
        // At a limit nothing changes, so the curve is neither saved nor reported.
        if (next != x) {
            xs[selected] = static_cast<signed char>(next);
            edited();
        }
        return consume();
    }
    case KEY_3:
    case KEY_DOWN:
    case KEY_4:
    case KEY_UP: {
        if (!hasPoint)
            return false;
        const int y = ys[selected];
        const int next = (key == KEY_3 || key == KEY_DOWN) ? std::max(y - step, -cLIMIT_Y)
                                                           : std::min(y + step, cLIMIT_Y);
        if (next != y) {
            ys[selected] = static_cast<signed char>(next);
            edited();
        }
        return consume();
    }
    default:
        return false;
    }
}

void Curvebox::getPointText(String& out) const
{
    out.clear();
    out.append(message(cMESSAGE_POINT, "Point"));
    out.append(' ');
    if (selected >= 0)
        out.int2string(selected + 1);
    else
        out.append('-');
}

void Curvebox::getValueText(String& out, bool output) const
{
    out.clear();
    if (selected < 0 || selected >= usedPoints(pointCount)) {
        out.append("  ");
        out.append(noneText());
        return;
    }
    int v = output ? ys[selected] : xs[selected];
    // Throttle changes the display only: the stored -100 to 100 is shown as 0 to 100, so 50 reads
    // 75.
    if (throttle)
        v = v / 2 + 50;
    out.int2string(v, 0, 4);
    out.append(message(cMESSAGE_PERCENT, "%"));
}

// Gives positions in the point view, which begins 5 pixels left of and above the graph, hence the
// added 5. With limits -100 and 100, the point (-100, 100) lands at (5, 5). The single point of
// the standard type is drawn at a fixed x, whatever xs holds.
void Curvebox::pointPosition(int i, int* px, int* py) const
{
    *px = type == CURVE_STANDARD ? 5 - xMin / 2 : 5 + safeDivide(xs[i], (xMax - xMin) / 100) - xMin / 2;
    *py = 55 - ys[i] / 2;
}

void Curvebox::buildCurve()
{
    rebuild = 0;
    poly->reset();
    poly->setOpacity(0.8f);
    const int n = usedPoints(pointCount);
    const int range = xMax - xMin;
    const float half = static_cast<float>(xMin / 2);
    if (n >= 3) {
        for (int i = 0; i < n; ++i) {
            // The last point has no segment after it, so even a smooth curve adds it through the
            // plain branch.
            if (smooth && i < n - 1) {
                // The spline needs a neighbour on each side; at the ends one is extrapolated in a
                // straight line. Outputs 0 and 50 at the start give 2 * 0 - 50 = -50.
                const float p0 = i > 0 ? ys[i - 1] : 2.0f * ys[0] - ys[1];
                const float p3 = i + 2 < n ? ys[i + 2] : 2.0f * ys[n - 1] - ys[n - 2];
                // Eight samples cover t from 0 to 0.875; the segment's end is added as the start
                // of the next one or as the last point.
                for (int k = 0; k < 8; ++k) {
                    const float t = 0.125f * static_cast<float>(k);
                    const float x = mapf(t, 0.0f, 1.0f, xs[i], xs[i + 1]);
                    const float y = getCatmul(t, p0, ys[i], ys[i + 1], p3);
                    poly->addPoint(100.0f * x / static_cast<float>(range == 0 ? 1 : range) - half,
                                   50.0f - 100.0f * y / 200.0f);
                }
            } else {
                poly->addPoint(static_cast<float>(safeDivide(xs[i], range / 100) - xMin / 2),
                               static_cast<float>(50 - ys[i] / 2));
            }
        }
    } else if (n == 1) {
        const int py = 50 - ys[0] / 2;
        if (type == CURVE_CONSTANT) {
            poly->addPoint(0, static_cast<float>(py));
            poly->addPoint(100, static_cast<float>(py));
        } else if (type == CURVE_STANDARD) {
            // A diagonal shifted by the point's output: with limits -100 and 100 and output 0 it
            // runs from (0, 100) to (100, 0).
            poly->addPoint(static_cast<float>(-100 - xMin), static_cast<float>(py + 50));
            poly->addPoint(100, static_cast<float>(py - 50));
        }
    } else {
        // No points, or two, are drawn as the plain diagonal.
        poly->addPoint(0, 100);
        poly->addPoint(100, 0);
    }
}

void Curvebox::printCurve(DisplayAdapter* graph)
{
    // The view moves with its list, so the polyline is bound to it at every paint.
    poly->setDisplay(graph);
    if (rebuild)
        buildCurve();
    poly->renderPolyline(3, GetColor(CR_DARK));
}

void Curvebox::printComponent(DisplayAdapter* view, bool)
{
    if (!isVisible())
        return;
    DisplayAdapter graph(view);
    graph.setDimensions(GraphX, GraphY, GraphSize, GraphSize);
    graph.setColor(0x77, 0x77, 0x77, 0xFF);
    graph.line(0, 50, 100, 50);
    graph.line(50, 0, 50, 100);
    useRole(&graph, CR_TEXT);
    graph.rectangle(0, 0, GraphSize, GraphSize);
    // A box that cannot take the focus shows just the empty graph with its axes.
    if (!isFocusable())
        return;

    // The frame marks the whole box; once a point is selected, the highlighted point takes over.
    if (isFocused() && selected < 0)
        focusFrame(view, height);
    printCurve(&graph);

    liveMarker(&graph, markerX, markerY, CR_BACKGROUND, CR_DARK);

    DisplayAdapter points(view);
    // The margin around the graph leaves room for markers of points on its border.
    points.setDimensions(GraphX - 5, GraphY - 5, GraphSize + 9, GraphSize + 9);
    for (int i = 0; i < usedPoints(pointCount); ++i) {
        int px;
        int py;
        pointPosition(i, &px, &py);
        curvePoint(&points, px, py, i == selected);
    }

    useRole(view, CR_TEXT);
    // One buffer serves all three texts, so each has to be drawn before the next is composed.
    String& text = paintText();
    getPointText(text);
    view->string(padding, 20, text, FONT_BOLD);
    view->string(padding + 30, 45, message(cMESSAGE_IN, "In"), FONT_NORMAL);
    view->string(padding + 22, 85, message(cMESSAGE_OUT, "Out"), FONT_NORMAL);
    getValueText(text, false);
    view->string(padding + 6, 61, text, FONT_NORMAL);
    getValueText(text, true);
    view->string(padding + 6, 101, text, FONT_NORMAL);
}

CurveSmallbox::CurveSmallbox(Font_Enum f)
    : FormComponent(true), pointCount(0), type(nullptr), xs(nullptr), ys(nullptr), font(f)
{
    setDimensions(-1, 18, 5);
}

CurveSmallbox::~CurveSmallbox() = default;

// Keeps the pointers, so the arrays must outlive their use by the box. Changed point values show
// at the next paint, but the point count is taken here, so a changed type needs another call.
void CurveSmallbox::setValues(CurveType* t, signed char* inXs, signed char* inYs)
{
    type = t;
    xs = inXs;
    ys = inYs;
    if (!t)
        return;
    // Unlike typePointCount(), the first entry is 0, which makes the paint draw a diagonal instead
    // of a single point.
    static const uint8_t counts[12] = {0, 1, 3, 3, 3, 4, 4, 4, 3, 5, 7, 9};
    if (*t >= 0 && *t <= CURVE_9_POINT)
        pointCount = counts[*t];
}

void CurveSmallbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    const int c = view->getWidth() - 2 * padding;
    useRole(view, focused ? CR_SECONDARY : CR_BACKGROUND);
    view->filledRectangle(padding - 1, 0, extent(c + 2), 18);
    useRole(view, CR_TEXT);
    view->rectangle(padding, 1, extent(c), 16);
    if (pointCount == 0 || pointCount == 2)
        view->lineAntialiased(padding, 16, padding + c - 1, 1, 1);
    if (!xs || !ys)
        return;
    useRole(view, CR_DARK);
    const int n = std::min<int>(pointCount, cCURVE_POINTS);
    if (n == 1) {
        // Dividing by 13 fits the output into the frame: 100 gives row 1 and -100 gives row 15.
        const int py = 8 - ys[0] / 13;
        view->lineAntialiased(padding, py, padding + c - 1, py, 1);
        return;
    }
    int lastX = 0;
    int lastY = 0;
    for (int i = 0; i < n; ++i) {
        // Inputs from -100 to 100 span the width c: with c 80, an input of 50 lies 40 + 20 = 60
        // pixels right of the padding.
        const int px = padding + c / 2 + c * xs[i] / 200;
        const int py = 8 - ys[i] / 13;
        view->rectangle(px - 1, py - 1, 3, 3);
        if (i > 0)
            view->lineAntialiased(lastX, lastY, px, py, 1);
        lastX = px;
        lastY = py;
    }
}

bool CurveSmallbox::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    // The box edits nothing itself; ENTER tells the owner and then gives the focus back.
    notify(this);
    returnFocus();
    return consume();
}
