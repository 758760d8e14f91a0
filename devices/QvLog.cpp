#include "devices/QvLog.h"

#include "base/DebugLog.h"
#include "base/FileHelpers.h"

#include <QDebug>
#include <QLoggingCategory>

FILE* qv_log_file = nullptr;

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

// A trace that cannot be written is closed rather than left half-written line after line.
void writeOrClose(const char* text, int size)
{
    if (writeFile(text, size, &qv_log_file) == 0 && std::fflush(qv_log_file) == 0)
        return;
    qCWarning(lcDevices, "qv.log: write failed, trace closed");
    closeFile(&qv_log_file);
    qv_log_file = nullptr;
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

void qv_log_init()
{
    if (qv_log_file)
        return;
    FILE* file = nullptr;
    if (openFileWrite(cQV_LOG_PATH, &file) != 0)
        return;
    qv_log_file = file;
    writeOrClose(cQV_LOG_HEADER, static_cast<int>(sizeof cQV_LOG_HEADER - 1));
}

void qv_log_finish()
{
    if (!qv_log_file)
        return;
    closeFile(&qv_log_file);
    qv_log_file = nullptr;
}

void qv_log_append(const unsigned char* packet, unsigned char length)
{
    if (!qv_log_file || !packet || length == 0)
        return;
    // Tag, three characters per byte and the line feed; a packet never exceeds 255 bytes.
    char line[4 + 3 * 255 + 1];
    const char* tag = length >= 2 ? qv_log_tag(packet[1]) : "??? ";
    for (int i = 0; i < 4; ++i)
        line[i] = tag[i];
    int n = 4 + hexBytes(line + 4, packet, length);
    line[n++] = '\n';
    writeOrClose(line, n);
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
