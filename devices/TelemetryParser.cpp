/*
 * Turns a semicolon-separated telemetry log into a list of sensors and into the reduced curve of
 * one of them. getSensors reads the description lines, whose time is 0, and stops at the first
 * data line; the file stays open, and getCoordinates then rewinds it without looking at its own
 * path argument. seriesPass takes the first sample of the wanted parameter as time zero, lets
 * findOrigin bisect towards the window and keeps the lowest and highest sample of each time
 * bucket. Line reads draw on one budget per pass, and seeks inside a series pass go through
 * seekCounted, which keeps bytesRead right.
 */
#include "devices/TelemetryParser.h"

#include "base/FileHelpers.h"

#include <cstdint>

namespace {

constexpr int cLABEL_BYTES = 14;
constexpr int cUNIT_BYTES = 4;
// Lines of other devices may lie this far past the window before the pass stops waiting for the
// sensor.
constexpr unsigned int cWINDOW_TAIL_MS = 10000;
// A half step of this size or less gets no further probe; the remaining distance is read line by
// line.
constexpr unsigned int cBISECT_STOP = 4096;
constexpr unsigned int cMIN_SKIP = 512;
constexpr int cSKIP_SAMPLES = 10;
constexpr int cEVENT_PARAM = 15;
constexpr int cEVENT_TYPE = 16;

// Position of the field after the one that starts at pos.
int nextField(String* line, int pos)
{
    // Stays 0 when no field starts at pos, so a position past the end of the line moves on by one
    // and remains past the end.
    int length = 0;
    TelemetryParser::getToken(line, pos, &length);
    return pos + length + 1;
}

unsigned int readDeviceId(String* line, int pos, int length)
{
    // Ten digits are two 16-bit halves of five digits each, the low half first: "5789012345" gives
    // 57890 + 12345 * 65536, which is cTX_EVENT_ID. A field of another length is read as one plain
    // number.
    if (length == 10)
        return static_cast<unsigned int>(TelemetryParser::parseInt(line, pos, 5)) +
               static_cast<unsigned int>(TelemetryParser::parseInt(line, pos + 5, 5)) * 65536u;
    return static_cast<unsigned int>(TelemetryParser::parseInt(line, pos, length));
}

bool isCommentOrEmpty(const String& line)
{
    return line.isEmpty() || line.at(0) == '#';
}

void copyField(String* line, int pos, int length, char* out, int size)
{
    // Longer fields are cut to size characters; out must hold size + 1 bytes because the
    // terminator comes on top.
    const int n = length < size ? length : size;
    for (int i = 0; i < n; ++i)
        out[i] = line->at(pos + i);
    out[n] = '\0';
}

// Start of the first line not yet handed out by the line reader.
unsigned int unreadPosition(FILE** handle, const Buffer128* buffer)
{
    // The reader works ahead of the lines it hands out, so the bytes still in the buffer are taken
    // off: file position 1280 with 128 bytes buffered and 28 used gives 1180.
    const unsigned int at = fTell(handle);
    const int pending = buffer->count - buffer->pos;
    return pending > 0 && static_cast<unsigned int>(pending) <= at ? at - static_cast<unsigned int>(pending) : at;
}

void clearBuffer(Buffer128* buffer)
{
    // Needed after a seek, since the buffered bytes and the end mark belong to the old position.
    buffer->pos = 0;
    buffer->count = 0;
    buffer->end = 0;
}

struct Sample
{
    float value;
    unsigned int time;
};

} // namespace

TelemetryParser::TelemetryParser() : descriptionCount(0), modelName(), largestSkip(0), file(nullptr), fileOpen(false),
      bytesRead(0), segmentStart(0), budget(0)
{
}

TelemetryParser::~TelemetryParser()
{
    if (fileOpen)
        closeFile(&file);
}

bool TelemetryParser::getToken(String* line, int pos, int* length)
{
    // A field may be empty (true with length 0), but none starts at the very end of the line: in
    // "12;34" positions 0 and 3 give length 2 and position 5 gives false. On false, *length keeps
    // its old value.
    if (!line || pos < 0 || pos >= line->length())
        return false;
    const char* text = line->c_str();
    int end = pos;
    while (end < line->length() && text[end] != ';')
        ++end;
    if (length)
        *length = end - pos;
    return true;
}

int TelemetryParser::parseInt(String* line, int pos, int maxChars)
{
    if (!line || pos < 0 || pos >= line->length())
        return 0;
    const char* text = line->c_str();
    // Unsigned, so that a long number wraps instead of overflowing a signed int; times and ids
    // above 2147483647 come back intact when the caller casts the result to unsigned.
    uint32_t value = 0;
    for (int i = pos; i < line->length() && i < pos + maxChars; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            break;
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return static_cast<int>(value);
}

int TelemetryParser::getSensors(const char* path, Vector<Telemetry>* sensors)
{
    descriptionCount = 0;
    modelName.clear();
    // A file left open by an earlier call belongs to the earlier path and has to go first.
    if (fileOpen) {
        closeFile(&file);
        fileOpen = false;
    }
    const int opened = openFileRead(path, &file);
    if (opened != 0) {
        file = nullptr;
        return opened;
    }
    fileOpen = true;
    Buffer128 buffer = {};
    String line(255);
    budget = cHEADER_READ_LIMIT;
    int read = 0;
    // Ends on a reader code, or when parseLine reports a data line or a missing list. Only code 3,
    // the used-up budget, becomes an error; a log without data lines still returns 0.
    while ((read = readLineBuffered(&line, &file, &buffer, true, &budget)) == 0) {
        if (line.isEmpty())
            continue;
        if (line.at(0) == '#') {
            // Comment lines before the first description set the name, the last of them winning;
            // later ones are ignored.
            if (descriptionCount == 0) {
                int from = 1;
                while (line.at(from) == ' ')
                    ++from;
                modelName.assign(line.c_str() + from);
            }
            continue;
        }
        if (parseLine(&line, sensors) != 0)
            break;
        ++descriptionCount;
    }
    // The writer puts its first data line right after a few description lines.
    if (read == 3)
        return 6;
    if (sensors && !sensors->isSorted())
        sensors->sort();
    return 0;
}

int TelemetryParser::parseLine(String* line, Vector<Telemetry>* sensors)
{
    if (!line || !sensors)
        return -1;
    int timeLength = 0, idLength = 0, paramLength = 0, labelLength = 0, unitLength = 0;
    // A description line holds time, id, parameter, label and unit, in that order.
    const int idPos = nextField(line, 0);
    const int paramPos = nextField(line, idPos);
    // A line with fewer than three fields is skipped, not treated as the end of the header.
    if (!getToken(line, 0, &timeLength) || !getToken(line, idPos, &idLength) ||
        !getToken(line, paramPos, &paramLength))
        return 0;
    if (parseInt(line, 0, timeLength) != 0)
        return 1;
    const int labelPos = paramPos + paramLength + 1;
    if (!getToken(line, labelPos, &labelLength))
        return 0;
    Telemetry item(readDeviceId(line, idPos, idLength),
                   static_cast<unsigned char>(parseInt(line, paramPos, paramLength)));
    copyField(line, labelPos, labelLength, item.label, cLABEL_BYTES);
    const int unitPos = labelPos + labelLength + 1;
    if (item.param != 0 && getToken(line, unitPos, &unitLength))
        copyField(line, unitPos, unitLength, item.unit, cUNIT_BYTES);
    // The list is not emptied before a header pass, so this test also keeps a second pass over the
    // same log from doubling its entries.
    for (const Telemetry& known : *sensors)
        if (known == item)
            return 0;
    sensors->append(item);
    return 0;
}

int TelemetryParser::checkTxTelemetry(String* line, int pos, unsigned int time, unsigned int span,
                                      Vector<AlarmCoord>& events, bool* isText)
{
    if (isText)
        *isText = false;
    // A limit of 0 counts as no limit.
    if (events.limit() != 0 && events.count() >= events.limit())
        return 0;
    int paramLength = 0;
    if (!getToken(line, pos, &paramLength))
        return 6;
    const int param = parseInt(line, pos, paramLength);
    // Events closer to the last stored one than a thirtieth of the window are dropped: a 600000 ms
    // window needs 20000 ms between two. The difference is taken from the larger time, as unsigned
    // subtraction would wrap.
    if (events.count() > 0) {
        const unsigned int last = events[events.count() - 1].time;
        const unsigned int distance = time > last ? time - last : last - time;
        if (distance < span / 30)
            return 0;
    }
    int typePos = pos + paramLength + 1;
    int length = 0;
    // Groups of other parameters are only checked for their three remaining fields.
    if (param != cEVENT_PARAM) {
        int at = typePos;
        for (int i = 0; i < 3; ++i) {
            if (!getToken(line, at, &length))
                return 6;
            at += length + 1;
        }
        return 0;
    }
    if (!getToken(line, typePos, &length))
        return 6;
    if (parseInt(line, typePos, paramLength) != cEVENT_TYPE)
        return 0;
    if (isText)
        *isText = true;
    const int thirdPos = typePos + length + 1;
    int thirdLength = 0, textLength = 0;
    if (!getToken(line, thirdPos, &thirdLength))
        return 6;
    const int textPos = thirdPos + thirdLength + 1;
    if (!getToken(line, textPos, &textLength))
        return 6;
    AlarmCoord event;
    event.time = time;
    for (int i = 0; i < textLength; ++i)
        event.text.append(line->at(textPos + i));
    events.append(event);
    return 0;
}

void TelemetryParser::findOrigin(unsigned int from, unsigned int origin, FILE** handle, Buffer128* buffer,
                                 String* line)
{
    // Must be taken before the first seek, while the buffer still matches the file position.
    const unsigned int base = unreadPosition(handle, buffer);
    const unsigned int size = fSize(handle);
    // Each probe halves the step: 65536 remaining bytes give probes with steps of 32768, 16384 and
    // 8192, and 4096 ends the loop. offset grows only when the line found lies before the window,
    // so it does not jump past the window's start as long as times rise through the file.
    unsigned int half = size > base ? (size - base) / 2 : 0;
    unsigned int offset = 0;
    bool moved = false;
    while (half > cBISECT_STOP) {
        if (seekCounted(base + offset + half) != 0)
            break;
        moved = true;
        clearBuffer(buffer);
        // A probe lands in the middle of a line, so the first read only drops the remainder of it.
        if (readLineBuffered(line, handle, buffer, true, &budget) != 0)
            break;
        for (;;) {
            if (readLineBuffered(line, handle, buffer, true, &budget) != 0) {
                // With a step of 0 the code below cannot move offset, and the outer loop ends.
                half = 0;
                break;
            }
            if (!isCommentOrEmpty(*line))
                break;
        }
        int timeLength = 0;
        if (!getToken(line, 0, &timeLength))
            break;
        const unsigned int t = static_cast<unsigned int>(parseInt(line, 0, timeLength));
        // A time before the origin counts as 0 instead of wrapping to a huge value.
        const unsigned int rel = t > origin ? t - origin : 0;
        if (rel < from)
            offset += half;
        half /= 2;
    }
    if (offset > 0) {
        seekCounted(base + offset);
        clearBuffer(buffer);
        readLineBuffered(line, handle, buffer, true, &budget);
    } else if (moved) {
        // No step forward: reading goes on at the first unread line.
        seekCounted(base);
        clearBuffer(buffer);
    }
}

int TelemetryParser::getCoordinates(const char* path, Coord* points, int* count, unsigned int from,
                                    unsigned int to, Telemetry* item, Buffer128* buffer,
                                    Vector<AlarmCoord>& events)
{
    events.clear();
    // The capacity is saved before *count is cleared, so every return, errors included, leaves a
    // valid number of points.
    const int capacity = count ? *count : 0;
    if (count)
        *count = 0;
    largestSkip = 0;
    bytesRead = 0;
    if (!item || !buffer || !points || !count || capacity < 1)
        return 7;
    if (!fileOpen) {
        const int opened = openFileRead(path, &file);
        if (opened != 0) {
            file = nullptr;
            return opened;
        }
        fileOpen = true;
    } else if (fSeek(0, &file) != 0) {
        return 6;
    }
    // Matches the file position, which is 0 after both branches above; seekCounted measures from
    // it.
    segmentStart = 0;
    budget = cSERIES_READ_LIMIT;
    // A buffer handed in with its end mark set yields an empty series and code 0.
    if (buffer->end)
        return 0;
    const int result = seriesPass(points, count, capacity, from, to, item, buffer, events);
    // Books the bytes of the last stretch as well as rewinding the file.
    seekCounted(0);
    return result;
}

int TelemetryParser::seekCounted(unsigned int position)
{
    const unsigned int at = fTell(&file);
    if (at > segmentStart)
        bytesRead += at - segmentStart;
    const int result = fSeek(position, &file);
    // After a failed seek the count goes on from the present position, so that the bytes just
    // booked are not added twice.
    segmentStart = result == 0 ? position : fTell(&file);
    return result;
}

int TelemetryParser::seriesPass(Coord* points, int* count, int capacity, unsigned int from, unsigned int to,
                                Telemetry* item, Buffer128* buffer, Vector<AlarmCoord>& events)
{

    String line(255);
    bool haveOrigin = false, originSearched = false, first = true, moved = false, pending = false;
    unsigned int origin = 0;
    unsigned int end = to;
    // Each bucket can give two points, hence the factor 2: 600000 ms and a capacity of 300 make
    // 150 buckets of 4000 ms.
    const unsigned int width = to > from ? 2u * (to - from) / static_cast<unsigned int>(capacity) : 0;
    const unsigned int span = to > from ? to - from : 0;
    unsigned int bucketStart = from;
    Sample low = {0, 0}, high = {0, 0};
    unsigned int lastPos = 0, distance = 0, skip = 0;
    int steps = -1;

    auto store = [&](float value, unsigned int time) {
        if (*count >= capacity)
            return;
        points[*count].value = value;
        points[*count].time = time;
        ++*count;
    };
    auto storeBucket = [&] {
        // The two extremes are stored in time order, and as one point when their times are equal.
        pending = false;
        if (low.time < high.time) {
            store(low.value, low.time);
            store(high.value, high.time);
        } else if (low.time > high.time) {
            store(high.value, high.time);
            store(low.value, low.time);
        } else {
            store(low.value, low.time);
        }
    };
    auto finish = [&] {
        if (pending)
            storeBucket();
        return 0;
    };
    auto measureSkip = [&] {
        // The first bucket opened by time sets the starting position and the next ten add up their
        // distances in the file. The skip is two thirds of the mean: ten distances of 3000 bytes
        // give 2 * 30000 / 30 = 2000. Below cMIN_SKIP nothing is skipped and largestSkip stays 0.
        const unsigned int at = fTell(&file);
        if (steps < 0) {
            lastPos = at;
            steps = 0;
        } else if (steps < cSKIP_SAMPLES) {
            distance += at - lastPos;
            lastPos = at;
            if (++steps == cSKIP_SAMPLES) {
                skip = 2 * distance / (3 * cSKIP_SAMPLES);
                largestSkip = skip >= cMIN_SKIP ? skip : 0;
            }
        }
    };

    for (;;) {
        // Runs once, on the round after the origin was found, because the bisection needs the
        // origin to turn file times into window times.
        if (haveOrigin && !originSearched) {
            originSearched = true;
            findOrigin(from, origin, &file, buffer, &line);
        }
        const int read = readLineBuffered(&line, &file, buffer, true, &budget);
        if (read == 5)
            return finish();
        if (read == 3) {
            finish();
            return 3;
        }
        if (read != 0)
            return read;
        // A sensor that does not appear in the first 50000 bytes gives an empty series.
        if (!haveOrigin && fTell(&file) > cORIGIN_SEARCH_BYTES)
            return 0;
        if (isCommentOrEmpty(line))
            continue;
        int timeLength = 0, idLength = 0;
        getToken(&line, 0, &timeLength);
        const unsigned int t = static_cast<unsigned int>(parseInt(&line, 0, timeLength));
        if (t == 0)
            continue;
        const int idPos = timeLength + 1;
        if (!getToken(&line, idPos, &idLength))
            return 6;
        const unsigned int id = readDeviceId(&line, idPos, idLength);
        // Signed and 64 bits wide, so that a line older than the origin turns negative.
        const int64_t sinceOrigin = static_cast<int64_t>(t) - origin;
        bool sampleLine = id == item->id;
        if ((id == 0 || id == cTX_EVENT_ID) && haveOrigin && sinceOrigin > static_cast<int64_t>(from)) {
            bool isText = false;
            checkTxTelemetry(&line, idPos + idLength + 1, static_cast<unsigned int>(sinceOrigin), span, events,
                             &isText);
            if (isText)
                sampleLine = false;
        }
        if (!sampleLine) {
            // Without this stop, a sensor that fell silent would have the rest of the file read
            // for it.
            if (haveOrigin && sinceOrigin > static_cast<int64_t>(end) + cWINDOW_TAIL_MS)
                return finish();
            continue;
        }

        int pos = idPos + idLength + 1;
        int length = 0;
        bool found = false;
        // After the id come groups of four fields: parameter, type, decimals and value. A group
        // with another parameter is stepped over whole, so its values are not mistaken for a
        // parameter number.
        while (getToken(&line, pos, &length)) {
            if (parseInt(&line, pos, length) == item->param) {
                found = true;
                break;
            }
            pos += length + 1;
            for (int i = 0; i < 3 && getToken(&line, pos, &length); ++i)
                pos += length + 1;
        }
        if (!found)
            continue;
        unsigned int rel = 0;
        if (!haveOrigin) {
            haveOrigin = true;
            origin = t;
        } else {
            if (sinceOrigin < static_cast<int64_t>(from))
                continue;
            rel = static_cast<unsigned int>(sinceOrigin);
        }
        // The sample that sets the origin has time 0 and is itself used only when the window
        // starts at 0.
        if (rel < from)
            continue;
        pos += length + 1;
        if (!getToken(&line, pos, &length))
            continue;
        const int type = parseInt(&line, pos, length);
        if (type == 5 || type == 9)
            return finish();
        pos += length + 1;
        if (!getToken(&line, pos, &length))
            continue;
        const int decimals = parseInt(&line, pos, length);
        pos += length + 1;
        if (!getToken(&line, pos, &length))
            continue;
        const int raw = parseInt(&line, pos, length);
        // Raw 1234 with 2 decimals becomes 12.34; the bound of ten keeps a damaged field from
        // looping for long.
        float value = static_cast<float>(raw);
        for (int i = 0; i < decimals && i < 10; ++i)
            value /= 10.0f;

        const bool opens = rel >= bucketStart + width;
        if (opens || first) {
            if (!first)
                storeBucket();
            // Moves by one width and not to the sample's time, so the bucket borders stay on a
            // fixed grid. After a gap, the next samples each open a bucket until the grid has
            // caught up.
            bucketStart += width;
            if (opens)
                measureSkip();
            item->setValue(static_cast<unsigned char>(type), raw, static_cast<unsigned char>(decimals));
            low = high = {value, rel};
            pending = true;
            // The first sample past the window is stored at once, and pending is cleared so that
            // it is not stored a second time.
            if (rel > end) {
                store(value, rel);
                pending = false;
            }
        } else {
            if (value < low.value)
                low = {value, rel};
            if (value > high.value)
                high = {value, rel};
            item->setValue(static_cast<unsigned char>(type), raw, static_cast<unsigned char>(decimals));
            if (rel > end)
                storeBucket();
        }
        if (*count > 0 && !moved) {
            // The window keeps its length but begins at the first stored point.
            end += points[0].time - from;
            // Done once: a window of 60000 to 120000 whose first point lies at 65000 now ends at
            // 125000.
            moved = true;
        }
        // No bucket needs storing at this point: past the end it already was, and at full capacity
        // there is no room.
        if (*count >= capacity || rel > end)
            return 0;
        first = false;
        // Follows each sample used once the skip is known; the buffer no longer fits the new
        // position, and the next read drops the cut line.
        if (skip >= cMIN_SKIP) {
            if (seekCounted(fTell(&file) + skip) != 0)
                return 0;
            clearBuffer(buffer);
            readLineBuffered(&line, &file, buffer, true, &budget);
        }
    }
}
