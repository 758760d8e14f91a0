#include "model/telemetry/TelemetryLog.h"

#include "base/Clock.h"
#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/HostClock.h"
#include "base/WriteFailure.h"
#include "devices/DeviceStruct.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Form.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <sys/types.h>

namespace {

constexpr unsigned short cTX_ID_LOW = 12345;
constexpr unsigned short cTX_ID_HIGH = 57890;
constexpr int cLUA_ROW_MS = 200;
constexpr int cRECEIVER_MS = 500;
constexpr int cFILE_MESSAGE_SECONDS = 3;
constexpr int cOPEN_FAILED = 318;
constexpr int cWRITE_FAILED = 319;
// "Rcv On/Log Off", the telemetry mode a log that cannot be written falls back to.
constexpr int cRECEIVE_ONLY = 46;
constexpr int cMAX_NAME_SUFFIX = 99;
constexpr int cSERVO_SLOT_PARAM_BASE = 200;

// Codes of the log's work on the file worker.
constexpr int cHEADER_REFUSED = 100;
// Bytes handed to the worker and not yet written: once this is reached (a card that has not
// answered for long), no rows are added; what was handed over is written once the card answers.
constexpr size_t cMAX_QUEUED_BYTES = 4u * 1024 * 1024;
constexpr int cFOLDER_NOT_ANSWERING = 591;

// The log file, on the file worker: only its work touches it once handed over.
struct LogFile
{
    FILE* handle = nullptr;
    // The log's path, for the message when the disk refuses it.
    char path[48] = {};
    int error = 0;
};

bool telemOpened = false;
// The rows are written on the firmware thread into this memory stream; its bytes go to the file
// on the file worker, in order, so that the step never waits for the card.
FILE* telemFile = nullptr;
std::string telemPending;
std::shared_ptr<LogFile> telemLog;
// Counts logs opened, so that a late answer about a log closed since changes nothing.
unsigned telemGeneration = 0;
std::atomic<size_t> queuedBytes{0};
// Step counters that carry over from one file to the next.
int luaRowCounter = 0;
int receiverCounter = 0;
// Monotonic milliseconds when the open file was created.
uint32_t openedAt = 0;

ssize_t gather(void* cookie, const char* data, size_t size)
{
    static_cast<std::string*>(cookie)->append(data, size);
    return static_cast<ssize_t>(size);
}

FILE* openMemoryStream()
{
    cookie_io_functions_t calls = {};
    calls.write = gather;
    telemPending.clear();
    return fopencookie(&telemPending, "w", calls);
}

// The row being built; a row holds at most 254 bytes.
String& telemetryBuffer()
{
    static String buffer(255);
    return buffer;
}

// A text as one field: line ends and ';' become '|'.
void appendField(String& row, const char* text)
{
    String field(text);
    safeString(field);
    row.append(field);
}

void appendAsciiField(String& row, const char* text)
{
    String source(text);
    String ascii;
    String::toAscii(source, &ascii);
    appendField(row, ascii.c_str());
}

int writeRow(String& row)
{
    return writeFile(row.c_str(), row.length(), &telemFile);
}

// The log's name on one line, "Not written" and the reason on the next.
void showNotWritten(const char* path, int error)
{
    String text(255);
    text.append(path[0] == '.' && path[1] == '/' ? path + 2 : path);
    text.append('\n');
    appendNotWritten(text, error);
    Form::setStatusMessage(&text, cFILE_MESSAGE_SECONDS);
}

// Writes bytes to the log and out of the stream's buffer; the error number on failure.
int appendToLog(LogFile& log, const std::string& bytes)
{
    if (!log.handle)
        return log.error ? log.error : EIO;
    if (!bytes.empty() && writeFile(bytes.data(), static_cast<int>(bytes.size()), &log.handle) != 0)
        return errno ? errno : EIO;
    if (std::fflush(log.handle) != 0)
        return errno ? errno : EIO;
    return 0;
}

// Logging falls back to receive only for this flight, and the pilot reads why on the first line
// and the mode it fell back to on the second; the stored mode stays the pilot's.
void fallBack(String& why)
{
    why.append('\n');
    why.append(*locale.get(cRECEIVE_ONLY));
    Form::setStatusMessage(&why, cFILE_MESSAGE_SECONDS);
    config.fallBackLogStatus();
}

// On the worker: a new log of the given time (a taken name gets the first free suffix _01 …
// _99) with its header. A header the disk refuses leaves no file: cHEADER_REFUSED.
int openLogFile(LogFile& log, const RTC_t& now, const std::string& header)
{
    char day[24];
    std::snprintf(day, sizeof day, "./Log/%04u%02u%02u", now.year, now.month, now.day);
    createDir("./Log");
    createDir(day);
    char path[48];
    for (int suffix = 0; suffix <= cMAX_NAME_SUFFIX && !log.handle; ++suffix) {
        if (suffix == 0)
            std::snprintf(path, sizeof path, "%s/%02u-%02u-%02u.log", day, now.hour, now.min, now.sec);
        else
            std::snprintf(path, sizeof path, "%s/%02u-%02u-%02u_%02d.log", day, now.hour, now.min, now.sec, suffix);
        if (openFileWriteNew(path, &log.handle) == 0)
            std::snprintf(log.path, sizeof log.path, "%s", path);
        else
            log.handle = nullptr;
    }
    if (!log.handle)
        return cOPEN_FAILED;
    const int error = appendToLog(log, header);
    if (error == 0)
        return 0;
    log.error = error;
    closeFile(&log.handle);
    log.handle = nullptr;
    unlinkFile(log.path);
    return cHEADER_REFUSED;
}

// Ends the log on the firmware's side; what was handed over is still written.
void dropStream()
{
    telemOpened = false;
    if (telemFile)
        std::fclose(telemFile);
    telemFile = nullptr;
    telemPending.clear();
    ++telemGeneration;
}

void closeLog()
{
    std::shared_ptr<LogFile> log = std::move(telemLog);
    dropStream();
    if (!log)
        return;
    FileWork::post(
        "",
        [log] {
            // The last rows are on their way: a disk that refuses them is told, not ignored.
            const int error = log->handle && std::fflush(log->handle) != 0 ? errno : 0;
            if (closeFile(&log->handle) != 0 && !log->error)
                log->error = EIO;
            log->handle = nullptr;
            if (error)
                log->error = error;
            // Rows refused after the log ended on the firmware's side (past the bound, by a card
            // that answered full) are said here: no answer of theirs is heard any more.
            return log->error;
        },
        [log](int error) {
            if (error)
                showNotWritten(log->path, error);
        });
}

void failWrite(int error, const char* path)
{
    closeLog();
    if (error)
        showNotWritten(path, error);
    else
        Form::setStatusMessage(locale.get(cWRITE_FAILED), cFILE_MESSAGE_SECONDS);
}

// Hands what the rows wrote since the last time to the worker.
void shipRows()
{
    if (!telemFile || !telemLog)
        return;
    std::fflush(telemFile);
    if (telemPending.empty())
        return;
    if (queuedBytes.load() >= cMAX_QUEUED_BYTES) {
        // The card does not answer: the log ends after what it holds, and logging falls back to
        // receive only for this flight rather than starting a new log behind the waiting one.
        closeLog();
        String why(*locale.get(cFOLDER_NOT_ANSWERING));
        fallBack(why);
        return;
    }
    std::string bytes;
    bytes.swap(telemPending);
    queuedBytes.fetch_add(bytes.size());
    std::shared_ptr<LogFile> log = telemLog;
    const unsigned generation = telemGeneration;
    FileWork::post(
        "",
        [log, bytes] {
            const int error = appendToLog(*log, bytes);
            queuedBytes.fetch_sub(bytes.size());
            if (error && !log->error)
                log->error = error;
            return error;
        },
        [log, generation](int error) {
            if (error && generation == telemGeneration)
                failWrite(error, log->path);
        });
}

// The stream a new log's rows are written to; false when there is none to be had.
bool openStream()
{
    telemFile = openMemoryStream();
    if (!telemFile) {
        Form::setStatusMessage(locale.get(cOPEN_FAILED), cFILE_MESSAGE_SECONDS);
        return false;
    }
    telemOpened = true;
    openedAt = tickMilliseconds();
    return true;
}

// Starts the log of the current time with the header written to the stream: the file and its
// header are written at once, so that a disk that refuses them is found now and leaves no empty
// log behind.
void openLog(bool headerWritten)
{
    RTC_t now = {};
    config.getDateTime(&now);
    std::fflush(telemFile);
    if (!headerWritten) {
        failWrite(0, "");
        return;
    }
    std::string header;
    header.swap(telemPending);
    auto log = std::make_shared<LogFile>();
    telemLog = log;
    const unsigned generation = telemGeneration;
    FileWork::post(
        "", [log, now, header] { return openLogFile(*log, now, header); },
        [log, generation](int result) {
            if (result == 0 || generation != telemGeneration)
                return;
            telemLog.reset();
            dropStream();
            // A log whose header the disk refused holds nothing worth keeping; logging falls back
            // to receive only for this flight as when the file cannot be opened, so that a full
            // disk does not get a new empty file every step.
            String text(255);
            if (result == cHEADER_REFUSED)
                appendNotWritten(text, log->error);
            else
                text.append(*locale.get(cOPEN_FAILED));
            fallBack(text);
        });
}

int writeReceiverRows(String& row, unsigned int id, const char* prefix, const char* voltageLabel, bool quality)
{
    if (id == 0)
        return 0;
    const Device* device = Model::getDeviceStruct()->getDeviceById(id);
    row.clear();
    appendLogRowHeader(row, 0, id);
    row.append(prefix);
    appendField(row, device ? device->name : "");
    row.append("; \n");
    int result = writeRow(row);
    const char* rows[] = {voltageLabel, "2;A1; \n", "3;A2; \n", "4;Q;%\n"};
    for (int i = 0; i < (quality ? 4 : 3) && result == 0; ++i) {
        row.clear();
        appendLogRowHeader(row, 0, id);
        row.append(rows[i]);
        result = writeRow(row);
    }
    return result;
}

} // namespace

void appendLogRowHeader(String& text, unsigned int time, unsigned short low, unsigned short high)
{
    text.uint2string(time, 0, 9, '.', true);
    text.append(';');
    text.uint2string(low, 0, 5, '.', true);
    text.uint2string(high, 0, 5, '.', true);
    text.append(';');
}

void appendLogRowHeader(String& text, unsigned int time, unsigned int id)
{
    appendLogRowHeader(text, time, static_cast<unsigned short>(id & 0xFFFF), static_cast<unsigned short>(id >> 16));
}

void appendID(String& text, unsigned int id)
{
    text.uint2string(id & 0xFFFF, 0, 5, '.', true);
    text.append(':');
    text.uint2string(id >> 16, 0, 5, '.', true);
}

bool Model::isTelemetrySaving()
{
    if (config.getLogStatus() != LOGGING_ON || config.isLogDisabled() || config.isLogFallenBack() || !telemOpened)
        return false;
    if (optionFlags & OPTION_LOG_MODE)
        return loggingSwitch.getValue() > 0;
    return timerButtonState == 1;
}

void Model::closeTelemetryFile()
{
    if (!telemOpened)
        return;
    shipRows();
    closeLog();
}

void Model::stopTelemetry()
{
    timerButtonState = 0;
    closeTelemetryFile();
}

void Model::checkSaveTelemetry(short dt)
{
    checkOXNTelemetry(dt);
    startEditing();
    ageTelemetry(dt);
    finishEditing(true);

    const bool running =
        (optionFlags & OPTION_LOG_MODE) ? loggingSwitch.getValue() > 0 : timerButtonState == 1;
    // A fall-back lasts for the flight: the next start of logging tries the card again.
    if (!running)
        config.endLogFallBack();
    if (config.getLogStatus() != LOGGING_ON || config.isLogDisabled() || config.isLogFallenBack() || config.isLocked()
        || !running || !Lua::isActive() || !Config::isOnline()) {
        if (telemOpened)
            closeTelemetryFile();
        return;
    }

    String& row = telemetryBuffer();
    if (!telemOpened) {
        if (!openStream())
            return;
        openLog(writeLogHeader(row) == 0);
        if (!telemOpened)
            return;
    }

    if (receiverCounter < cRECEIVER_MS)
        receiverCounter += dt;
    else
        receiverCounter -= cRECEIVER_MS;

    if (luaRowCounter < cLUA_ROW_MS) {
        luaRowCounter += dt;
        return;
    }
    luaRowCounter -= cLUA_ROW_MS;
    const uint32_t elapsed = tickMilliseconds() - openedAt;
    if (Lua::runSaveLogfile(row, &telemFile, elapsed > 0 ? elapsed : 1) != 0)
        failWrite(0, "");
    else
        shipRows();
}

int Model::writeLogHeader(String& row)
{
    row.clear();
    row.append("# ");
    appendField(row, name.c_str());
    row.append('\n');
    int result = writeRow(row);

    if (result == 0) {
        row.clear();
        appendLogRowHeader(row, 0, cTX_ID_LOW, cTX_ID_HIGH);
        row.append("0;Tx; \n");
        result = writeRow(row);
    }

    for (int i = 0; i < cMAX_LOG_CONTROLS && result == 0; ++i) {
        const SwitchItem& control = logControls[i];
        if (!control.isAssigned())
            continue;
        row.clear();
        appendLogRowHeader(row, 0, cTX_ID_LOW, cTX_ID_HIGH);
        row.uint2string(static_cast<unsigned int>(i + 1));
        row.append(';');
        appendAsciiField(row, locale.get(133)->c_str());
        row.append(' ');
        appendField(row, control.getLabel());
        row.append("; \n");
        result = writeRow(row);
    }

    if (result == 0) {
        row.clear();
        result = Lua::runSaveLogfileHeader(row, &telemFile);
    }

    if (result == 0 && (statusFlags & STATUS_LOG_RX)) {
        const bool twoReceivers = (statusFlags & STATUS_DOUBLE_PATH) != 0;
        result = writeReceiverRows(row, receiverId1, twoReceivers ? "0;Rx1 " : "0;Rx ",
                                   twoReceivers ? "1;U Rx1;V\n" : "1;U Rx;V\n", true);
        if (result == 0 && twoReceivers)
            result = writeReceiverRows(row, receiverId2, "0;Rx2 ", "1;U Rx2;V\n", true);
        if (result == 0)
            result = writeReceiverRows(row, receiverId900, "0;RxB ", "1;U Rx;V\n", false);
    }

    for (int i = 0; i < cMAX_OXN_PARAMS && result == 0; ++i) {
        const OXNParam& slot = oxnParams[i];
        if (slot.deviceId == 0 || slot.pin == 0)
            continue;
        char text[sizeof slot.label + 1] = {};
        row.clear();
        appendLogRowHeader(row, 0, slot.deviceId);
        row.uint2string(static_cast<unsigned int>(cSERVO_SLOT_PARAM_BASE + i));
        row.append(';');
        row.uint2string(slot.pin);
        row.append(") ");
        std::snprintf(text, sizeof text, "%.*s", static_cast<int>(sizeof slot.label), slot.label);
        appendAsciiField(row, text);
        row.append(';');
        std::snprintf(text, sizeof text, "%.*s", static_cast<int>(sizeof slot.unit), slot.unit);
        appendAsciiField(row, text);
        row.append('\n');
        result = writeRow(row);
    }

    for (unsigned int i = 0; i < telemetry.count() && result == 0; ++i) {
        const Telemetry& item = telemetry[i];
        if (!(item.flags & Telemetry::FLAG_LOGGED))
            continue;
        row.clear();
        appendLogRowHeader(row, 0, item.id);
        row.uint2string(item.param);
        row.append(';');
        appendField(row, item.label);
        row.append(';');
        appendField(row, item.unit);
        row.append('\n');
        result = writeRow(row);
    }
    return result;
}
