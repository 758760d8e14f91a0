#pragma once

#include "base/Buffer128.h"
#include "base/String.h"
#include "base/Vector.h"
#include "model/Telemetry.h"

#include <cstdio>

// One point of a series: the sample in the sensor's unit and its time in ms from the origin.
struct Coord
{
    float value;
    unsigned int time;
};

// One transmitter event of a log, on the series' time base.
struct AlarmCoord
{
    unsigned int time = 0;
    String text{};
};

// Reads the telemetry logs under "./Log": the header (model name and logged sensors) and the
// samples of one sensor inside a time window, reduced to at most a given number of points.
class TelemetryParser
{
public:
    TelemetryParser();
    ~TelemetryParser();
    TelemetryParser(const TelemetryParser&) = delete;
    TelemetryParser& operator=(const TelemetryParser&) = delete;

    // Header pass: 0, the open error (5), or 6 when no data line comes within the header's
    // read limit.
    int getSensors(const char* path, Vector<Telemetry>* sensors);
    // 0 used or ignored, 1 a data line (the header ends), -1 a missing argument.
    int parseLine(String* line, Vector<Telemetry>* sensors);
    // Series pass over the window [from, to] ms from the origin; *count is the capacity on entry.
    // 0 done, 3 the pass reached its read limit (the points so far are kept), 6 a data line
    // without device id, 7 item or buffer missing, else the reader's code.
    int getCoordinates(const char* path, Coord* points, int* count, unsigned int from, unsigned int to,
                       Telemetry* item, Buffer128* buffer, Vector<AlarmCoord>& events);

    static bool getToken(String* line, int pos, int* length);
    static int parseInt(String* line, int pos, int maxChars);
    // 0, or 6 when an event group is cut short.
    static int checkTxTelemetry(String* line, int pos, unsigned int time, unsigned int span,
                                Vector<AlarmCoord>& events, bool* isText);

    int getDescriptionCount() const { return descriptionCount; }
    const String& getModelName() const { return modelName; }
    unsigned int getLargestSkip() const { return largestSkip; }
    // Bytes the last series pass read from the file, seeks not counted.
    unsigned int getBytesRead() const { return bytesRead; }

    static constexpr unsigned int cTX_EVENT_ID = 57890u + 12345u * 65536u;
    static constexpr unsigned int cORIGIN_SEARCH_BYTES = 50000;
    // Bytes one pass may read, so that no file stalls the step for long: the header is a few
    // description lines, and a 600 s window of a busy log reads a few hundred kilobytes.
    static constexpr unsigned int cHEADER_READ_LIMIT = 1u << 20;
    static constexpr unsigned int cSERIES_READ_LIMIT = 4u << 20;

private:
    int seriesPass(Coord* points, int* count, int capacity, unsigned int from, unsigned int to, Telemetry* item,
                   Buffer128* buffer, Vector<AlarmCoord>& events);
    // fSeek that books the bytes read since the last seek.
    int seekCounted(unsigned int position);
    void findOrigin(unsigned int from, unsigned int origin, FILE** handle, Buffer128* buffer, String* line);

    int descriptionCount;
    String modelName;
    unsigned int largestSkip;
    FILE* file;
    bool fileOpen;
    unsigned int bytesRead;
    unsigned int segmentStart;
    // What the running pass may still read.
    unsigned int budget;
};
