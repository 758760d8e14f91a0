/*
 * Plots up to three logged values of one telemetry log over a time window, with a cursor for
 * reading off values. Keys change the window's start or length, and reload then sends out a
 * GraphWindow with copies of the items; loadSensorData fills it series by series, and showWindow
 * copies the outcome into the form. On painting, printForm lets layout turn points, events and
 * cursor into view coordinates first and draws from those. Points are converted to the display
 * unit while they are read, so later code must not convert them again; valueRange converts the
 * item's limits separately to match.
 */
#include "screens/devices/FormDataGraph.h"

#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Locale.h"
#include "ui/FormComponent.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"

#include <cstdlib>
#include <memory>

namespace {

constexpr int cMESSAGE_DISPLAY_GRAPH = 531;
// A result code n shows as message 313 + n; 3 is a series pass stopped at its read limit.
constexpr int cMESSAGE_RESULT_BASE = 313;
constexpr int cREAD_LIMIT_RESULT = 3;
// The plot covers x 50 to 300 and y 16 to 126. Time labels may lie slightly outside it, from x 47
// to 305.
constexpr int cAXIS_X = 50;
constexpr int cPLOT_WIDTH = 250;
constexpr int cPLOT_TOP = 16;
constexpr int cPLOT_BOTTOM = 126;
constexpr int cPLOT_HEIGHT = cPLOT_BOTTOM - cPLOT_TOP;
// Neighbouring points at least this many milliseconds apart break the line, but only in windows of
// up to cGAP_WINDOW seconds.
constexpr int cGAP_MS = 4000;
constexpr int cGAP_WINDOW = 60;
constexpr unsigned int cEVENT_TEXT_MS = 2000;
constexpr int cLABEL_FIRST_X = 47;
constexpr int cLABEL_LAST_X = 305;

// This table is for an opaque black background, the next one for every other background.
const unsigned cDARK_COLOURS[3] = {0xFF53C800u, 0xFFE9CAC5u, 0xFF4417FFu};
const unsigned cLIGHT_COLOURS[3] = {0xFF00581Bu, 0xFF501C0Cu, 0xFF1C1AE3u};

// The limits of an item are integers with a count of decimals: 1250 with 2 decimals becomes 12.5.
float scaleDown(int value, unsigned char decimals)
{
    float v = static_cast<float>(value);
    for (unsigned char i = 0; i < decimals; ++i)
        v /= 10.0f;
    return v;
}

void rightAligned(DisplayAdapter* view, int right, int y, const char* text, Font_Enum font)
{
    view->string(right - Font::getFontWidth(font, text, -1), y, text, font);
}

} // namespace

// A series outside 0 to 2 gets the colour of series 0, so the table is not read past its end.
unsigned GetGRaphColor(int series)
{
    const unsigned* table = GetColor(CR_BACKGROUND) == 0xFF000000u ? cDARK_COLOURS : cLIGHT_COLOURS;
    return table[series >= 0 && series < 3 ? series : 0];
}

FormDataGraph::FormDataGraph(String* path, TelemetryParser* p, Telemetry* first, Telemetry* second, Telemetry* third)
    : logPath(path), parser(p), items{first, second, third}, windowStart(0), windowLength(60), buffer{},
      counts{0, 0, 0}, points{}, firstSeries(0), events(cMAX_EVENTS), button5("1/2/3"), cursor(0), activeSeries(0),
      coarse(0), drawn(0), poly(), shape(), text(64), unitText(32), cursorText(48), largestSkip(0), windowRead()
{
    // Counting down leaves the lowest series that has an item in firstSeries: with items 1 and 2
    // it ends at 1. Without any item it stays 0, so users of firstSeries still check the pointer.
    for (int s = 2; s >= 0; --s) {
        if (items[s]) {
            items[s]->reset();
            firstSeries = static_cast<uint8_t>(s);
        }
    }
    activeSeries = firstSeries;
    setTitle(locale.get(cMESSAGE_DISPLAY_GRAPH));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    setButtonIcon(0, getInternalImage(":backward"));
    setButtonIcon(1, getInternalImage(":forward"));
    setButtonIcon(2, getInternalImage(":zoomOut"));
    setButtonIcon(3, getInternalImage(":zoomIn"));
    setButtonText(4, &button5);
    // Starts the first read. activeSeries must be set by now, because buildMenu reloads only for
    // the active series.
    buildMenu(activeSeries);
    checkButtons();
}

// windowRead is the last member declared and so the first destroyed, while the points and events
// that showWindow writes to still exist. Keep it last.
FormDataGraph::~FormDataGraph() = default;

int FormDataGraph::tickStep(int length)
{
    int step = 1;
    // A length of 60 gives 10 and 600 gives 100. The comparison is strict, so 100 itself gives 10.
    while (step * 10 < length)
        step *= 10;
    return step;
}

// Climbs 5, 7, 15, 30, 60, 120, 240, 480, 600. Twice 480 would pass cMAX_LENGTH and is cut to it;
// at 600 the result equals the input, which buttonClicked takes as nothing left to zoom.
int FormDataGraph::zoomOut(int length)
{
    if (length < 7)
        return 7;
    if (length < 15)
        return 15;
    return length * 2 < cMAX_LENGTH ? length * 2 : cMAX_LENGTH;
}

// Goes down the same steps as zoomOut. The longest window needs its own case, since half of 600
// would be 300, which is not one of them.
int FormDataGraph::zoomIn(int length)
{
    if (length >= cMAX_LENGTH)
        return 480;
    if (length > 15)
        return length / 2;
    if (length >= 8)
        return 7;
    return 5;
}

// Reads one series between from and to, both in milliseconds, and leaves its points in the item's
// display unit. The return value is the parser's result code, or 7 without a parser or path.
int FormDataGraph::loadSensorData(TelemetryParser* parser, const char* path, unsigned int from, unsigned int to,
                                  Telemetry* item, Coord* out, int* count, Buffer128* buffer,
                                  Vector<AlarmCoord>& events)
{
    // The three passes of a window share one buffer, so each starts by dropping what the pass
    // before left in it.
    buffer->pos = 0;
    buffer->count = 0;
    buffer->end = 0;
    *count = cPOINTS;
    const int result = parser && path ? parser->getCoordinates(path, out, count, from, to, item, buffer, events) : 7;
    if (*count < 0)
        *count = 0;
    // Unit index 0 means the value is shown as logged, so nothing is converted.
    if (item && item->unitIndex != 0) {
        const int type = GetTelemetryType(item);
        for (int i = 0; i < *count; ++i)
            out[i].value = ConvertTelemetryVal(out[i].value, static_cast<unsigned char>(type), item->unitIndex);
    }
    return result;
}

// Time of the point under the cursor in milliseconds, 0 when the active series has no points. A
// cursor out of range counts as the first point.
unsigned int FormDataGraph::cursorTime() const
{
    const int s = activeSeries;
    if (counts[s] <= 0)
        return 0;
    const int at = cursor >= 0 && cursor < counts[s] ? cursor : 0;
    return points[s][at].time;
}

// Only the active series causes a read, and that read covers all three series; for another series
// just the cursor goes back to the start.
void FormDataGraph::buildMenu(unsigned char series)
{
    if (series == activeSeries) {
        reload();
        return;
    }
    cursor = 0;
}

// Asks for the points of the current window. The time under the cursor is taken along, because
// indices mean nothing once the points are replaced; showWindow looks that time up again unless
// cursorToStart is set.
void FormDataGraph::reload(bool cursorToStart)
{
    const int s = activeSeries;
    const unsigned int remembered = counts[s] > 0 && cursor >= 0 && cursor < counts[s] ? points[s][cursor].time : 0;
    auto window = std::make_shared<GraphWindow>();
    const bool havePath = logPath != nullptr;
    if (havePath)
        window->path = logPath->c_str();
    // The window is kept in seconds, the parser takes milliseconds: start 75 and length 30 ask for
    // 75000 to 105000.
    window->from = static_cast<unsigned int>(windowStart) * 1000u;
    window->to = static_cast<unsigned int>(windowStart + windowLength) * 1000u;
    for (int k = 0; k < 3; ++k) {
        window->shown[k] = items[k] != nullptr;
        // The pass gets a copy to change, so the items being painted keep their values until
        // showWindow takes over the results.
        if (items[k])
            window->items[k] = *items[k];
    }
    TelemetryParser* reader = parser;
    // The reading function captures the parser pointer and a flag but not the form, and writes to
    // the window alone. Form members are touched only by the second function.
    windowRead.ask(
        window,
        [reader, havePath](GraphWindow& w) {
            for (int k = 0; k < 3; ++k) {
                if (!w.shown[k])
                    continue;
                w.results[k] = loadSensorData(reader, havePath ? w.path.c_str() : nullptr, w.from, w.to, &w.items[k],
                                              w.points[k], &w.counts[k], &w.buffer, w.events);
            }
            w.largestSkip = reader ? reader->getLargestSkip() : 0;
        },
        [this, remembered, cursorToStart](GraphWindow& w) { showWindow(w, remembered, cursorToStart); });
}

// Takes over a finished window: item values, points, events and skip together, so that layout sees
// one consistent set. Then it places the cursor and refreshes the icons, which depend on the new
// counts.
void FormDataGraph::showWindow(GraphWindow& w, unsigned int remembered, bool cursorToStart)
{
    bool cut = false;
    for (int s = 0; s < 3; ++s) {
        // Cleared first, so a series that was not read shows no points from the window before.
        counts[s] = 0;
        if (!items[s] || !w.shown[s])
            continue;
        *items[s] = w.items[s];
        counts[s] = w.counts[s];
        for (int i = 0; i < counts[s]; ++i)
            points[s][i] = w.points[s][i];
        if (w.results[s] == cREAD_LIMIT_RESULT)
            cut = true;
    }
    events.clear();
    for (const AlarmCoord& event : w.events)
        events.append(event);
    largestSkip = w.largestSkip;
    // A window whose lines would take too long to read shows what was read so far.
    if (cut)
        setStatusMessage(locale.get(cMESSAGE_RESULT_BASE + cREAD_LIMIT_RESULT), 3);
    cursor = 0;
    const Coord* p = points[activeSeries];
    // Finds the two neighbours around the remembered time and takes the nearer one. With points at
    // 1000 and 2000, a time of 1400 picks the first and 1500 the second. If no pair encloses the
    // time, the cursor stays at 0.
    for (int i = 0; !cursorToStart && i + 1 < counts[activeSeries]; ++i) {
        if (p[i].time <= remembered && remembered <= p[i + 1].time) {
            cursor = remembered - p[i].time < p[i + 1].time - remembered ? i : i + 1;
            break;
        }
    }
    checkButtons();
}

// Only changes how the icons look; buttonClicked tests for itself whether a key may act. Must run
// after each change of window or counts.
void FormDataGraph::checkButtons()
{
    const bool anyPoints = counts[0] > 0 || counts[1] > 0 || counts[2] > 0;
    setButtonIcon(0, getInternalImage(":backward"), windowStart == 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(1, getInternalImage(":forward"), anyPoints ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(2, getInternalImage(":zoomOut"), windowLength >= cMAX_LENGTH ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(3, getInternalImage(":zoomIn"), windowLength < 6 ? BUTTON_ICON_ALT : BUTTON_ICON);
}

// Common end for a key that cannot act: the form manager is told to wait for the release, and the
// false result is passed on by buttonClicked.
bool FormDataGraph::refuse()
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->waitRelease = true;
    return false;
}

// Keys that move or resize the window set windowStart and windowLength first and call reload
// afterwards, since reload reads both. The cases that break out refresh the icons at the end;
// those that return change nothing the icons depend on.
bool FormDataGraph::buttonClicked(ButtonCode key, int)
{
    // The window on its way decides where the next move starts from.
    if (windowRead.pending() && key != KEY_ESC && key != KEY_ENTER && key != KEY_MENU)
        return false;
    switch (key) {
    case KEY_1: {
        // Stops at the start of the log: from 30 with a length of 60 the new start is 0, not -30.
        // The start stays the same only when it was 0 already.
        const int32_t start = windowStart > windowLength ? windowStart - windowLength : 0;
        if (start == windowStart)
            return refuse();
        windowStart = start;
        reload(true);
        break;
    }
    case KEY_2:
        if (!items[firstSeries] || counts[firstSeries] <= 0)
            return refuse();
        windowStart += windowLength;
        reload(true);
        break;
    case KEY_3: {
        const int length = zoomOut(windowLength);
        if (length == windowLength)
            return refuse();
        windowLength = length;
        reload();
        break;
    }
    case KEY_4: {
        if (windowLength <= 5)
            return refuse();
        windowLength = zoomIn(windowLength);
        if (cursor != 0) {
            // Centres the shorter window on the cursor: a cursor at 90500 ms and a new length of
            // 30 give 90 - 15 = 75. This must happen before reload, while the old points are still
            // there.
            const int32_t start = static_cast<int32_t>(cursorTime() / 1000u) - windowLength / 2;
            windowStart = start > 0 ? start : 0;
        }
        reload();
        break;
    }
    case KEY_5: {
        const unsigned int time = cursorTime();
        // Finds the next series with an item, wrapping around. The third step comes back to the
        // current series, so a lone series stays active.
        for (int step = 1; step <= 3; ++step) {
            const int s = (activeSeries + step) % 3;
            if (items[s]) {
                activeSeries = static_cast<uint8_t>(s);
                break;
            }
        }
        cursor = 0;
        // Each series has its own sample times, so the cursor goes to the point nearest in time,
        // not to the same index. Of two equally near points the earlier one wins.
        unsigned int best = 0xFFFFFFFFu;
        for (int i = 0; i < counts[activeSeries]; ++i) {
            const unsigned int t = points[activeSeries][i].time;
            const unsigned int distance = t > time ? t - time : time - t;
            if (distance < best) {
                best = distance;
                cursor = i;
            }
        }
        break;
    }
    case KEY_ESC:
        removeForm();
        return true;
    case KEY_ENTER:
    case KEY_MENU:
        coarse = coarse ? 0 : 1;
        setStatusMessage(coarse ? "x10" : "x1", 1);
        FormComponent::preventDefault();
        return true;
    case KEY_UP: {
        // Cleared when UP or DOWN moves the window and set again by printForm, so the next step
        // waits until the form has been painted.
        if (!drawn)
            return false;
        const int count = counts[activeSeries];
        if (count <= 0)
            return refuse();
        const int stepSize = coarse ? 10 : 1;
        // With 128 points and single steps the cursor advances while it is below 126. After that
        // the window moves on by half its length, which keeps the cursor's time inside the new
        // window.
        if (cursor < count - 1 - stepSize) {
            cursor += stepSize;
            return true;
        }
        windowStart += windowLength / 2;
        reload();
        drawn = 0;
        break;
    }
    case KEY_DOWN: {
        if (!drawn)
            return false;
        const int stepSize = coarse ? 10 : 1;
        if (cursor > stepSize) {
            cursor -= stepSize;
            return true;
        }
        // There is no earlier window at the start of the log, so the cursor goes to the first
        // point.
        if (windowStart == 0) {
            cursor = 0;
            return refuse();
        }
        windowStart = windowStart > windowLength / 2 ? windowStart - windowLength / 2 : 0;
        reload();
        drawn = 0;
        break;
    }
    default:
        return false;
    }
    checkButtons();
    return true;
}

float FormDataGraph::displayed(int series, float value) const
{
    const Telemetry* item = items[series];
    if (!item || item->unitIndex == 0)
        return value;
    return ConvertTelemetryVal(value, static_cast<unsigned char>(GetTelemetryType(item)), item->unitIndex);
}

// Gives the value at the top of the plot and sets bottom to that of its lower edge, both in the
// display unit. The lower edge is 0 unless the item's minimum is negative. The item must not be
// null.
float FormDataGraph::valueRange(int series, float* bottom) const
{
    const Telemetry* item = items[series];
    const float smallest = scaleDown(item->minimum, item->decimals);
    const float largest = scaleDown(item->maximum, item->decimals);
    *bottom = displayed(series, smallest < 0 ? smallest : 0.0f);
    return displayed(series, largest);
}

// Places a time relative to the first point of the series, not to windowStart: 30 s after it in a
// 60 s window gives 50 + 125 = 175. Signed 64-bit arithmetic lets earlier times fall left of the
// axis instead of wrapping.
int FormDataGraph::xOf(int series, unsigned int time, int length) const
{
    const long long origin = counts[series] > 0 ? points[series][0].time : 0;
    return cAXIS_X + static_cast<int>(cPLOT_WIDTH * (static_cast<long long>(time) - origin) / 1000 / length);
}

// Computes the picture without drawing. The same GraphLayout is reused for every paint, so counts
// and flags are reset here; array entries beyond the counts are stale.
void FormDataGraph::layout(GraphLayout& out, int viewWidth, int labelWidth, int cursorTextWidth) const
{
    const int length = windowLength > 0 ? windowLength : 1;
    out.orderCount = 0;
    out.zeroLine = false;
    out.zeroY = 112;
    out.cursorShown = false;
    for (int k = 1; k <= 3; ++k) {
        // Starts behind the active series and ends with it: with series 1 active the order is 2,
        // 0, 1, so its line is painted over the others.
        const int s = (activeSeries + k) % 3;
        GraphSeriesLayout& g = out.series[s];
        g.shown = false;
        g.count = 0;
        g.gapCount = 0;
        g.eventCount = 0;
        g.eventText = -1;
        if (!items[s])
            continue;
        out.order[out.orderCount++] = static_cast<uint8_t>(s);
        const bool active = s == activeSeries;
        g.colour = GetGRaphColor(s);
        g.lineWidth = active ? 3.0f : 1.0f;
        g.top = valueRange(s, &g.bottom);
        const float range = g.top - g.bottom;
        if (active && range != 0 && g.bottom < 0) {
            out.zeroLine = true;
            // With limits of -20 and 100, zero lies at 126 - 110 * 20 / 120, which is cut to 107.
            // A value of 40 lands at 71 by the same formula.
            out.zeroY = static_cast<int16_t>(cPLOT_BOTTOM - cPLOT_HEIGHT * (0 - g.bottom) / range);
        }
        const Coord* p = points[s];
        const unsigned int origin = counts[s] > 0 ? p[0].time : 0;
        // If the parser skipped samples, a wide step between points need not be a gap in the log,
        // so the line is then left whole.
        const bool mayBreak = length <= cGAP_WINDOW && largestSkip == 0;
        for (int i = 0; i < counts[s]; ++i) {
            Point& q = g.points[i];
            q.x = cAXIS_X + cPLOT_WIDTH * (static_cast<float>(p[i].time - origin) / 1000.0f) / length;
            q.y = range != 0 ? cPLOT_BOTTOM - cPLOT_HEIGHT * (p[i].value - g.bottom) / range
                             : static_cast<float>(cPLOT_TOP);
            if (mayBreak && i > 0 && p[i].time - p[i - 1].time >= static_cast<unsigned int>(cGAP_MS))
                g.gapAfter[g.gapCount++] = static_cast<int16_t>(i - 1);
        }
        g.count = counts[s];
        g.shown = g.count > 0;
        if (active && cursor >= 0 && cursor < counts[s]) {
            out.cursorShown = true;
            out.cursorX = static_cast<int16_t>(g.points[cursor].x);
            out.cursorValue = p[cursor].value;
        }
        const int eventCount = static_cast<int>(events.count());
        unsigned int nearest = 0xFFFFFFFFu;
        // Keeps the event nearest to the cursor point and shows its text only when it is less than
        // 2 s away: 1500 ms is shown, 2000 ms is not.
        for (int e = 0; e < eventCount && e < GraphSeriesLayout::cMAX_EVENTS; ++e) {
            const unsigned int t = events[static_cast<unsigned>(e)].time;
            g.eventX[e] = static_cast<int16_t>(xOf(s, t, length));
            if (cursor >= 0 && cursor < counts[s]) {
                const unsigned int at = p[cursor].time;
                const unsigned int distance = t > at ? t - at : at - t;
                if (distance < nearest) {
                    nearest = distance;
                    g.eventText = distance < cEVENT_TEXT_MS ? e : -1;
                }
            }
            g.eventCount = e + 1;
        }
    }
    out.cursorTextY = 0;
    // Drops the cursor's text to a lower line when it would run into the label at the top right.
    // With a view of 320, a label of 60 and a text of 70, a cursor at 200 ends at 272, beyond 260.
    if (out.cursorShown && out.cursorX + 2 + cursorTextWidth > viewWidth - labelWidth)
        out.cursorTextY = 16;

    out.tickStep = tickStep(length);
    out.labelCount = 0;
    out.midTickCount = 0;
    if (!items[firstSeries] || counts[firstSeries] <= 0)
        return;
    const int step = out.tickStep;
    const int spacing = cPLOT_WIDTH * step / length;
    // Begins at the multiple of the step at or below the window start, for example 70 for start 75
    // and step 10, so labels stay on round seconds as the window moves.
    for (int label = windowStart / step * step; out.labelCount < GraphLayout::cMAX_LABELS; label += step) {
        const int x = xOf(firstSeries, static_cast<unsigned int>(label) * 1000u, length);
        if (x > cLABEL_LAST_X)
            break;
        // Widely spaced labels get a tick halfway: a length of 240 has step 100 and spacing 104,
        // so the tick sits 52 further right. This comes before the left limit is tested, because a
        // label outside may still have its halfway tick inside.
        if (spacing >= 100 && x + spacing / 2 > cAXIS_X && x + spacing / 2 <= cLABEL_LAST_X &&
            out.midTickCount < GraphLayout::cMAX_LABELS)
            out.midTickX[out.midTickCount++] = static_cast<int16_t>(x + spacing / 2);
        if (x < cLABEL_FIRST_X)
            continue;
        out.labelValue[out.labelCount] = label;
        out.labelX[out.labelCount] = static_cast<int16_t>(x);
        // A label within 5 pixels of the axis gets no tick, as the axis line is already there.
        out.labelTick[out.labelCount] = std::abs(x - cAXIS_X) > 5;
        ++out.labelCount;
    }
}

// Leaves the text empty when there is no item or no point under the cursor, which printForm then
// measures and passes to layout like any other text.
void FormDataGraph::cursorReading(String& out) const
{
    out.clear();
    Telemetry* item = items[activeSeries];
    if (!item || cursor < 0 || cursor >= counts[activeSeries])
        return;
    out.appendf(points[activeSeries][cursor].value, item->decimals);
    appendUnitFromTelemetry(out, item);
}

// x is the middle of the number when centred, otherwise its right end. Overwrites the member text,
// so the caller must be done with it.
void FormDataGraph::displayNum(int value, int x, int y, bool centred, DisplayAdapter* view)
{
    text.clear();
    text.int2string(value);
    const int w = Font::getFontWidth(FONT_NORMAL, text.c_str(), -1);
    view->string(centred ? x - w / 2 : x - w, y, text, FONT_NORMAL);
}

// Measures the label and the cursor's text first, because layout needs their widths to keep them
// apart. The members text and unitText are scratch space, refilled before each use.
void FormDataGraph::printForm(DisplayAdapter* view)
{
    drawn = 1;
    const unsigned textColour = GetColor(CR_TEXT);
    const int viewWidth = view->getWidth();
    view->setColor(textColour);
    view->line(cAXIS_X, 10, cAXIS_X, 128);
    view->line(48, cPLOT_BOTTOM, 308, cPLOT_BOTTOM);
    if (coarse)
        view->string(5, view->getHeight() - Font::getFontHeight(FONT_MINI), "x10", FONT_MINI);

    Telemetry* active = items[activeSeries];
    int labelWidth = 0;
    if (active) {
        loadStringFromVelabox(unitText, active->label);
        labelWidth = Font::getFontWidth(FONT_BOLD, unitText.c_str(), -1);
    }
    cursorReading(cursorText);
    layout(shape, viewWidth, labelWidth, Font::getFontWidth(FONT_BOLD, cursorText.c_str(), -1));

    for (int k = 0; k < shape.orderCount; ++k) {
        const int s = shape.order[k];
        const GraphSeriesLayout& g = shape.series[s];
        Telemetry* item = items[s];
        const bool isActive = s == activeSeries;
        if (isActive) {
            view->setColor(g.colour);
            loadStringFromVelabox(unitText, item->label);
            rightAligned(view, viewWidth, 0, unitText.c_str(), FONT_BOLD);
            view->setColor(textColour);
            view->line(47, cPLOT_TOP, 53, cPLOT_TOP);
            text.clear();
            text.appendf(g.top, item->decimals, '.', 6);
            rightAligned(view, 45, 8, text.c_str(), FONT_NORMAL);
            unitText.clear();
            appendUnitFromTelemetry(unitText, item);
            rightAligned(view, 45, 28, unitText.c_str(), FONT_MINI);
            if (shape.zeroLine) {
                view->line(47, shape.zeroY, viewWidth - 2, shape.zeroY, true);
                displayNum(0, 45, shape.zeroY - 12, false, view);
            } else {
                displayNum(0, 45, 112, false, view);
            }
        }
        if (g.count > 0) {
            poly.setDisplay(view);
            poly.reset();
            int gap = 0;
            // Draws the line in pieces. gapAfter is in ascending order, so one index moving along
            // with the points is enough; the point after a gap starts a new piece.
            for (int i = 0; i < g.count; ++i) {
                poly.addPoint(g.points[i]);
                if (gap < g.gapCount && g.gapAfter[gap] == i) {
                    poly.renderPolyline(g.lineWidth, g.colour);
                    view->setColor(g.colour);
                    view->circle(static_cast<int>(g.points[i].x), static_cast<int>(g.points[i].y), 2);
                    poly.reset();
                    ++gap;
                }
            }
            poly.renderPolyline(g.lineWidth, g.colour);
        }
        view->setColor(textColour);
        if (isActive && shape.cursorShown) {
            view->line(shape.cursorX, cPLOT_TOP, shape.cursorX, 128);
            view->string(shape.cursorX + 2, shape.cursorTextY, cursorText, FONT_BOLD);
        }
        for (int e = 0; e < g.eventCount; ++e) {
            const int x = g.eventX[e];
            // Four lines of growing width, from y 24 to 27, make a small filled triangle pointing
            // up.
            for (int dy = 0; dy <= 3; ++dy)
                view->line(x - dy, 24 + dy, x + dy, 24 + dy);
        }
        if (g.eventText >= 0)
            rightAligned(view, viewWidth, 60, events[static_cast<unsigned>(g.eventText)].text.c_str(), FONT_BOLD);
    }

    view->setColor(textColour);
    for (int i = 0; i < shape.labelCount; ++i) {
        displayNum(shape.labelValue[i], shape.labelX[i], 128, true, view);
        if (shape.labelTick[i])
            view->line(shape.labelX[i], 123, shape.labelX[i], 129);
    }
    for (int i = 0; i < shape.midTickCount; ++i)
        view->line(shape.midTickX[i], 123, shape.midTickX[i], 129);
}
