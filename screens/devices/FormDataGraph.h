#pragma once

#include "base/Buffer128.h"
#include "base/String.h"
#include "base/Vector.h"
#include "devices/TelemetryParser.h"
#include "graphics/Poly.h"
#include "ui/Form.h"
#include "ui/ScreenRead.h"

#include <cstdint>
#include <string>

class Telemetry;

// The colour word of graph series 0 … 2 for the current colour profile.
unsigned GetGRaphColor(int series);

// Where one series goes on the plot, in view coordinates.
struct GraphSeriesLayout
{
    static constexpr int cMAX_EVENTS = 20;

    bool shown = false;
    unsigned colour = 0;
    float lineWidth = 1;
    float bottom = 0;
    float top = 0;
    int count = 0;
    Point points[128];
    // Index of the last point before each break of the line (marked with a circle).
    int gapCount = 0;
    int16_t gapAfter[128];
    int eventCount = 0;
    int16_t eventX[cMAX_EVENTS];
    // The event whose text is shown, or -1.
    int eventText = -1;
};

// The geometry of one paint of the graph: what printForm draws and the tests read.
struct GraphLayout
{
    static constexpr int cMAX_LABELS = 16;

    GraphSeriesLayout series[3];
    // Drawing order: the active series last.
    uint8_t order[3] = {0, 0, 0};
    uint8_t orderCount = 0;
    bool zeroLine = false;
    int16_t zeroY = 112;
    bool cursorShown = false;
    int16_t cursorX = 0;
    int16_t cursorTextY = 0;
    float cursorValue = 0;
    int tickStep = 1;
    int labelCount = 0;
    int labelValue[cMAX_LABELS];
    int16_t labelX[cMAX_LABELS];
    bool labelTick[cMAX_LABELS];
    int midTickCount = 0;
    int16_t midTickX[cMAX_LABELS];
};

// The points of one window of the three series, read on the file worker.
struct GraphWindow
{
    static constexpr int cPOINTS = 128;
    static constexpr int cMAX_EVENTS = 20;

    std::string path;
    unsigned int from = 0;
    unsigned int to = 0;
    bool shown[3] = {false, false, false};
    // Copies of the items: the series pass sets their last value and range.
    Telemetry items[3];
    int32_t counts[3] = {0, 0, 0};
    int results[3] = {0, 0, 0};
    Coord points[3][cPOINTS];
    Vector<AlarmCoord> events{cMAX_EVENTS};
    Buffer128 buffer{};
    unsigned int largestSkip = 0;
};

// "Display graph": up to three logged values of one log over a time window, with a cursor that
// reads off values and the transmitter events of the window. The log path, parser and items
// belong to the analyzer; the parser is used on the file worker only, and outlives every read
// handed to it. Every window change reloads the points from the file there; the plot shows the
// last points until the new ones are in, and takes no key that moves the window meanwhile.
class FormDataGraph : public Form
{
public:
    static constexpr int cPOINTS = 128;
    static constexpr int cMAX_EVENTS = 20;
    static constexpr int cMAX_LENGTH = 600;

    FormDataGraph(String* path, TelemetryParser* parser, Telemetry* first, Telemetry* second, Telemetry* third);
    ~FormDataGraph() override;

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // One series pass of the parser (file worker, or inline in tests).
    static int loadSensorData(TelemetryParser* parser, const char* path, unsigned int from, unsigned int to,
                              Telemetry* item, Coord* points, int* count, Buffer128* buffer,
                              Vector<AlarmCoord>& events);
    void buildMenu(unsigned char series);
    void checkButtons();
    void displayNum(int value, int x, int y, bool centred, DisplayAdapter* view);
    // The whole picture of the current state for a view of the given width, given the widths of
    // the active label and of the cursor's text.
    void layout(GraphLayout& out, int viewWidth, int labelWidth, int cursorTextWidth) const;
    // The cursor's reading: its value with the item's decimals and the display unit.
    void cursorReading(String& out) const;

    // Largest power of ten below the window length.
    static int tickStep(int length);
    static int zoomOut(int length);
    static int zoomIn(int length);

    String* logPath;
    TelemetryParser* parser;
    Telemetry* items[3];
    int32_t windowStart;
    int32_t windowLength;
    Buffer128 buffer;
    int32_t counts[3];
    Coord points[3][cPOINTS];
    uint8_t firstSeries;
    Vector<AlarmCoord> events;
    String button5;
    int32_t cursor;
    uint8_t activeSeries;
    uint8_t coarse;
    uint8_t drawn;
    Poly poly;
    GraphLayout shape;

private:
    bool refuse();
    void reload(bool cursorToStart = false);
    void showWindow(GraphWindow& window, unsigned int remembered, bool cursorToStart);
    unsigned int cursorTime() const;
    float valueRange(int series, float* bottom) const;
    float displayed(int series, float value) const;
    int xOf(int series, unsigned int time, int length) const;

    String text;
    String unitText;
    String cursorText;
    // Seeks between samples of the last pass (0: none; a line may then break at a gap).
    unsigned int largestSkip;
    ScreenRead<GraphWindow> windowRead;
};
