#include "devices/QvLog.h"

#include "base/DebugLog.h"
#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/ThreadSafety.h"

#include <QDebug>
#include <QLoggingCategory>

#include <atomic>
#include <memory>
#include <string>

namespace {

constexpr const char* cQV_LOG_PATH = "qv.log";
constexpr char cQV_LOG_HEADER[] = "############## QV_Log ##############\n";
constexpr char cHEX[] = "0123456789ABCDEF";

struct CommandTag
{
    unsigned char command;
    const char* tag;
};

constexpr CommandTag cTAGS[] = {
    {':', "TEL "}, {'@', "RES "}, {'P', "DET "}, {'Q', "KB  "}, {'R', "KBB "}, {'S', "HSH "}, {'T', "WRI "},
    {'U', "UNL "}, {'V', "LCK "}, {'W', "RDD "}, {'X', "RST "}, {'a', "LST "}, {'b', "RDF "}, {'c', "WRF "},
    {'d', "DAT "}, {'e', "ACK "}, {'f', "ERR "}, {'g', "DEL "}, {'h', "PRG "},
};

// Writes the bytes as "%02X " each; out needs 3 bytes per input byte.
int hexBytes(char* out, const unsigned char* bytes, int length)
{
    int n = 0;
    for (int i = 0; i < length; ++i) {
        out[n++] = cHEX[bytes[i] >> 4];
        out[n++] = cHEX[bytes[i] & 0x0F];
        out[n++] = ' ';
    }
    return n;
}

// Lines the worker has not taken yet beyond this close the trace: a folder that does not answer
// for long never makes the trace grow without end.
constexpr size_t cMAX_PENDING = 1u << 20;

// One opening of the trace. The file is opened, written and closed on the file worker, in the
// order asked; lines gather in pending until the worker takes them, one write at a time.
struct Trace
{
    Mutex mutex;
    std::string pending GUARDED_BY(mutex);
    bool writeQueued GUARDED_BY(mutex) = false;
    // Set by the worker once the trace cannot be written; the firmware stops tracing then.
    std::atomic<bool> closed{false};
    // Worker only.
    FILE* file = nullptr;
};

// The trace being written, on the thread that traces (the firmware's).
std::shared_ptr<Trace> current;

// Worker: a trace that cannot be written is closed rather than left half-written line after line.
void writeOrClose(Trace& trace, const std::string& text)
{
    if (!trace.file || text.empty())
        return;
    if (writeFile(text.data(), static_cast<int>(text.size()), &trace.file) == 0 && std::fflush(trace.file) == 0)
        return;
    qCWarning(lcDevices, "qv.log: write failed, trace closed");
    closeFile(&trace.file);
    trace.file = nullptr;
    trace.closed = true;
}

// Worker: writes what gathered so far.
void writePending(Trace& trace)
{
    std::string text;
    {
        MutexLock lock(trace.mutex);
        text.swap(trace.pending);
        trace.writeQueued = false;
    }
    writeOrClose(trace, text);
}

// What gathered is still written, then the file is closed.
void postClose(std::shared_ptr<Trace> trace)
{
    FileWork::post("", [trace] {
        writePending(*trace);
        if (trace->file)
            closeFile(&trace->file);
        trace->file = nullptr;
        return 0;
    });
}

} // namespace

const char* qv_log_tag(unsigned char command)
{
    for (const CommandTag& entry : cTAGS) {
        if (entry.command == command)
            return entry.tag;
    }
    return "??? ";
}

bool qv_log_open()
{
    if (current && current->closed)
        current.reset();
    return current != nullptr;
}

void qv_log_init()
{
    if (qv_log_open())
        return;
    auto trace = std::make_shared<Trace>();
    current = trace;
    FileWork::post("", [trace] {
        FILE* file = nullptr;
        if (openFileWrite(cQV_LOG_PATH, &file) != 0) {
            trace->closed = true;
            return 5;
        }
        trace->file = file;
        writeOrClose(*trace, std::string(cQV_LOG_HEADER, sizeof cQV_LOG_HEADER - 1));
        return 0;
    });
}

void qv_log_finish()
{
    if (!current)
        return;
    postClose(std::move(current));
}

void qv_log_append(const unsigned char* packet, unsigned char length)
{
    if (!qv_log_open() || !packet || length == 0)
        return;
    // Tag, three characters per byte and the line feed; a packet never exceeds 255 bytes.
    char line[4 + 3 * 255 + 1];
    const char* tag = length >= 2 ? qv_log_tag(packet[1]) : "??? ";
    for (int i = 0; i < 4; ++i)
        line[i] = tag[i];
    int n = 4 + hexBytes(line + 4, packet, length);
    line[n++] = '\n';
    std::shared_ptr<Trace> trace = current;
    bool post = false;
    bool overflow = false;
    {
        MutexLock lock(trace->mutex);
        if (trace->pending.size() + static_cast<size_t>(n) > cMAX_PENDING) {
            overflow = true;
        } else {
            trace->pending.append(line, static_cast<size_t>(n));
            post = !trace->writeQueued;
            trace->writeQueued = true;
        }
    }
    if (overflow) {
        qCWarning(lcDevices, "qv.log: the folder does not take the trace, trace closed");
        current.reset();
        postClose(std::move(trace));
        return;
    }
    if (post)
        FileWork::post("", [trace] {
            writePending(*trace);
            return 0;
        });
}

void printbuffer(const char* caption, const unsigned char* bytes, unsigned char length)
{
    printbuffer(caption, bytes, length, 1);
}

void printbuffer(const char* caption, const unsigned char* bytes, unsigned char length, unsigned int times)
{
    // The toolkit formats, and so allocates, even a line that nobody takes.
    if (!lcDevices().isDebugEnabled())
        return;
    char hex[3 * 255 + 1];
    const int n = bytes ? hexBytes(hex, bytes, length) : 0;
    hex[n] = '\0';
    if (times > 1)
        qCDebug(lcDevices, "%s%s(%u times)", caption ? caption : "", hex, times);
    else
        qCDebug(lcDevices, "%s%s", caption ? caption : "", hex);
}
