/*
 * Turns servo telemetry packets into named values and status-line alarms, with the names taken
 * from a JSON description file. updateBuffer receives one step's packet and passes it to
 * checkStatusCode in normal operation; while listing or learning it latches the header, loads
 * descriptions where they are missing and decodes the values. A load parses the newest finished
 * file read, and LoadCallback hands its sections to the load methods. Those filter by the latched
 * header fields, so takeHeader has to run before a load. The sorted params list is shared by
 * loading, decoding and alarm texts, while statuses serves the alarm scan.
 */
#include "devices/OXNTelemetry.h"

#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/Json.h"
#include "base/LittleEndian.h"
#include "devices/DeviceJsonFields.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Form.h"

#include <cstring>
#include <new>
#include <string>
#include <strings.h>

using namespace DeviceJsonFields;

// Firmware thread: the newest read of the description file that came back, and whether one is
// under way.
struct TelemetryFileReads
{
    struct Read
    {
        // Nonzero until the worker stores its own result, so a read that never ran counts as
        // failed.
        int result = 5;
        std::string bytes;
    };
    // Points to const data: a newer read replaces the pointer and never changes bytes that a parse
    // is using.
    std::shared_ptr<const Read> latest;
    // Keeps at most one read under way, however often packets ask for a load.
    bool pending = false;
};

OXNTelemetry oxntelemetrydb;

namespace {

const char* const cTELEMETRY_FILE = "./Devices/TELEM.jsn";

constexpr int cMESSAGE_DISCONNECTED = 545;
constexpr int cMESSAGE_PIN = 694;
// Caps the milliseconds counted between two short packets, so one short packet adds at most 1500
// to the score.
constexpr int cSHORT_PACKET_LIMIT = 500;
// Short packets at most 500 ms apart gain 3 points and lose 1 per millisecond, so the score passes
// 6000 after about three seconds. One packet every 1500 ms or slower gains nothing lasting.
constexpr int cDISCONNECT_SCORE = 6000;
constexpr int cALARM_HOLD = 4000;
constexpr int cSTATUS_SECONDS = 3;
constexpr int cDISCONNECT_SECONDS = 2;
constexpr int cLABEL_BYTES = 14;
constexpr int cUNIT_BYTES = 4;
constexpr int cMAX_DECIMALS = 9;

// These lengths hold the device id and pin (bytes 0 to 4) but end before the status byte at 6, so
// they must not be read as a full header.
bool isShortPacket(unsigned char length)
{
    return length == 5 || length == 6;
}

// The list order: device id, pin, then address with a servo's own entry first.
int compareKeys(const OXNParam& a, const OXNParam& b)
{
    if (a.deviceId != b.deviceId)
        return a.deviceId < b.deviceId ? -1 : 1;
    if (a.pin != b.pin)
        return a.pin < b.pin ? -1 : 1;
    // The own-entry marker is the highest address value, so it is ranked as -1 to sort before
    // address 0. Search and insertion both depend on this same order.
    const int rankA = a.address == OXNParam::cOWN_ENTRY ? -1 : a.address;
    const int rankB = b.address == OXNParam::cOWN_ENTRY ? -1 : b.address;
    return rankA == rankB ? 0 : (rankA < rankB ? -1 : 1);
}

// The first bytes of a text into a terminated field of size bytes.
void copyCut(char* out, int size, const String& text)
{
    const int n = text.length() < size - 1 ? text.length() : size - 1;
    std::memcpy(out, text.c_str(), static_cast<size_t>(n));
    out[n] = '\0';
}

// The value at the start of bytes, little-endian; a 3-byte value reads as 0.
int32_t readValue(const unsigned char* bytes, int size)
{
    // A one-byte value is unsigned: 0xFF reads as 255, not -1.
    switch (size) {
    case 1:
        return bytes[0];
    case 2:
        return static_cast<int32_t>(readLittleEndian(bytes, 2));
    case 4:
        return static_cast<int32_t>(readLittleEndian(bytes, 4));
    default:
        return 0;
    }
}

void appendPin(String& text, uint8_t pin)
{
    text.append(*locale.get(cMESSAGE_PIN));
    text.append(' ');
    text.int2string(pin);
}

// The name of a known device and " - ", looked up in an editing bracket of its own.
void appendKnownDevice(String& text, uint32_t deviceId)
{
    // The lookup needs the model's editing bracket, and the alarm path does not hold it yet.
    Model::startEditing();
    appendOXNDeviceName(text, deviceId, " - ", "");
    config.model.finishEditing(false);
}

} // namespace

void appendOXNDeviceName(String& text, uint32_t deviceId, const char* separator, const char* unknown)
{
    const Device* device = deviceSettings.getDeviceById(deviceId);
    if (!device) {
        text.append(unknown);
        return;
    }
    // The length is bounded by the field, so a name that fills all 13 bytes without a terminator
    // is still read correctly.
    text.appendCut(device->name, static_cast<int>(strnlen(device->name, sizeof device->name)));
    text.append(separator);
}

OXNTelemetry::OXNTelemetry()
    : language{}, servoName(15), params(nullptr), statuses(nullptr), discovery(OXN_NORMAL), lastDeviceId(0),
      lastPin(0), lastProtocol(0), lastStatus(0), targetDeviceId(0), targetPin(0), statusCursor(cNO_SCAN),
      alarmHold(0), disconnectScore(0), shortPacketTime(0), sectionFailed_(false),
      reads_(std::make_shared<TelemetryFileReads>())
{
}

// A file read still under way holds its own reference to the shared read state, so it can finish
// after the decoder is gone.
OXNTelemetry::~OXNTelemetry()
{
    resetServoStatusFields();
}

// Pointers obtained from getParam, getStatus or findStatus are dead after this call. A null list
// counts as empty everywhere else.
void OXNTelemetry::resetServoStatusFields()
{
    delete params;
    params = nullptr;
    delete statuses;
    statuses = nullptr;
}

// Leaves the language, the discovery mode, the target and both disconnect counters as they are.
void OXNTelemetry::reset()
{
    servoName.clear();
    lastDeviceId = 0;
    lastPin = lastProtocol = lastStatus = 0;
    statusCursor = cNO_SCAN;
    alarmHold = 0;
    resetServoStatusFields();
}

// The lists are dropped first, so entries gathered in one mode do not mix with those of the next.
void OXNTelemetry::setDiscoveryState(OXNDiscovery state)
{
    reset();
    discovery = state;
    targetDeviceId = 0;
    targetPin = 0;
}

// The target is set after reset and before any packet is handled; packets of other servos then
// trigger no load.
void OXNTelemetry::discoverDevice(unsigned deviceId, unsigned char pin)
{
    reset();
    targetDeviceId = deviceId;
    targetPin = pin;
    discovery = OXN_LEARN;
}

const OXNParam* OXNTelemetry::getParam(unsigned index) const
{
    return params && index < params->count() ? params->begin() + index : nullptr;
}

const OXNStatus* OXNTelemetry::getStatus(unsigned index) const
{
    return statuses && index < statuses->count() ? statuses->begin() + index : nullptr;
}

// Binary search, valid only while params stays in compareKeys order. Only the id, pin and address
// of the key matter.
int OXNTelemetry::findServoParam(const OXNParam& key) const
{
    if (!params)
        return -1;
    int low = 0;
    int high = static_cast<int>(params->count()) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = compareKeys(params->begin()[middle], key);
        if (order == 0)
            return middle;
        if (order > 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

// The first entry for a key wins, and a later duplicate is dropped. When memory runs out the entry
// is left out and the list stays sorted.
void OXNTelemetry::findServoParamAndAppend(const OXNParam& param)
{
    if (!params)
        params = new (std::nothrow) Vector<OXNParam>();
    if (!params || findServoParam(param) >= 0)
        return;
    if (params->append(param) != 0)
        return;
    // The entry was appended at the end to grow the list; now larger ones shift up to open its
    // place. With addresses 0, 4 and a new 2, the 4 moves to the last slot and 2 lands between
    // them.
    OXNParam* items = params->begin();
    int at = static_cast<int>(params->count()) - 1;
    for (; at > 0 && compareKeys(items[at - 1], param) > 0; --at)
        items[at] = items[at - 1];
    items[at] = param;
}

bool OXNTelemetry::hasEntry(uint32_t deviceId, uint8_t pin, uint8_t address) const
{
    return findServoParam(OXNParam(deviceId, pin, address)) >= 0;
}

// Values lie back to back, so the size of one gives the address of the next. With a 2-byte entry
// at 0 and a 1-byte entry at 2, three bytes decode both; a gap in the descriptions ends the walk.
bool OXNTelemetry::updateValues(const unsigned char* area, unsigned char length)
{
    if (!params)
        return false;
    bool decoded = false;
    int address = 0;
    while (address < length) {
        // The address stays below length, so it is at most 254 and can never hit a servo's own
        // entry.
        const int index = findServoParam(OXNParam(lastDeviceId, lastPin, static_cast<uint8_t>(address)));
        if (index < 0)
            break;
        OXNParam& entry = params->begin()[index];
        // Only the masked bits are the size; a size of 0 must stop the loop, which otherwise would
        // not advance.
        const int size = entry.size & OXNParam::cSIZE_MASK;
        // A value running past the area ends the packet like one without description.
        if (size == 0 || address + size > length)
            break;
        entry.value = readValue(area + address, size);
        decoded = true;
        address += size;
    }
    return decoded;
}

// The caller guarantees cHEADER bytes. Later loads, lookups and alarm texts use these fields, not
// the packet.
void OXNTelemetry::takeHeader(const unsigned char* data)
{
    lastDeviceId = readLittleEndian(data, 4);
    lastPin = data[4];
    lastProtocol = data[5];
    lastStatus = data[6];
}

bool OXNTelemetry::restsWithoutPacket() const
{
    // Outside normal operation a step without a packet returns at once. In normal operation
    // nothing moves once the time is at its cap and the score and the hold are zero.
    return discovery != OXN_NORMAL ||
           (shortPacketTime == cSHORT_PACKET_LIMIT && disconnectScore == 0 && alarmHold == 0);
}

int OXNTelemetry::updateBuffer(const unsigned char* data, unsigned char length, unsigned short dt)
{
    if (discovery == OXN_NORMAL)
        return checkStatusCode(data, length, dt);
    if (!data || length < cHEADER)
        return 0;
    takeHeader(data);
    int result = 0;
    if (discovery == OXN_LIST) {
        // The own entry marks a servo as listed. As long as a load has not produced it, the
        // servo's next packet tries again.
        if (!hasEntry(lastDeviceId, lastPin, OXNParam::cOWN_ENTRY))
            result = loadOXNTelemetryProperties();
    } else if (lastDeviceId == targetDeviceId && lastPin == targetPin && !hasEntry(lastDeviceId, lastPin, 0)) {
        result = loadOXNTelemetryProperties();
    }
    // While listing, only own entries exist, so no entry at address 0 is found and nothing is
    // decoded.
    updateValues(data + cHEADER, static_cast<unsigned char>(length - cHEADER));
    return result;
}

// Several statuses may describe one bit; the lowest value address wins, and the earlier one on a
// tie. One without a value has 255 and so loses to one that shows a value.
const OXNStatus* OXNTelemetry::findStatus(uint8_t bit) const
{
    const OXNStatus* found = nullptr;
    for (unsigned i = 0; i < getStatusCount(); ++i) {
        const OXNStatus& status = statuses->begin()[i];
        if (status.bit == bit && (!found || status.valueAddress < found->valueAddress))
            found = &status;
    }
    return found;
}

void OXNTelemetry::announceStatus(const OXNStatus& status)
{
    String text;
    text.append(status.label);
    // Without this check 255 would match the servo's own entry, which uses the same number as its
    // address.
    if (status.valueAddress != OXNStatus::cNO_VALUE) {
        // Comparing the address alone is enough, because a scan starts on freed lists and loads
        // entries for one servo.
        for (unsigned i = 0; i < getParamCount(); ++i) {
            const OXNParam& entry = params->begin()[i];
            if (entry.address != status.valueAddress)
                continue;
            text.append(", ");
            text.int2string(entry.getValue(), entry.decimals);
            text.append(entry.unit);
        }
    }
    text.append('\n');
    appendKnownDevice(text, lastDeviceId);
    appendPin(text, lastPin);
    // A status that names a file passes 0 here instead of its meaning.
    const unsigned char voiceClass = status.file[0] ? 0 : status.meaning;
    Form::setStatusMessage(&text, voiceClass, 0, cSTATUS_SECONDS);
    // This is reached only with the hold at 0, so it becomes 4000 and fits the 16-bit field.
    alarmHold = static_cast<int16_t>(alarmHold + cALARM_HOLD);
}

void OXNTelemetry::announceDisconnect()
{
    String text;
    text.append(*locale.get(cMESSAGE_DISCONNECTED));
    text.append('\n');
    appendKnownDevice(text, lastDeviceId);
    appendPin(text, lastPin);
    Form::setStatusMessage(&text, 0, 0, cDISCONNECT_SECONDS);
}

// Keeps the disconnect score, then the hold, then scans status bits or checks for a disconnect.
// The order matters: the score must go on counting while a hold silences new alarms.
int OXNTelemetry::checkStatusCode(const unsigned char* data, unsigned char length, unsigned short dt)
{
    if (!data)
        length = 0;
    shortPacketTime = shortPacketTime + dt < cSHORT_PACKET_LIMIT ? shortPacketTime + dt : cSHORT_PACKET_LIMIT;
    if (isShortPacket(length)) {
        // With a short packet every 100 ms, each adds 300 and the step takes 100 off, so the score
        // grows by 200 and the 31st packet exceeds 6000.
        disconnectScore += 3 * shortPacketTime;
        shortPacketTime = 0;
    }
    disconnectScore = disconnectScore > dt ? disconnectScore - dt : 0;
    if (alarmHold > 0) {
        // While time is left, packets are dropped here, so the next status bit waits until the
        // previous message has had its 4 seconds.
        alarmHold = static_cast<int16_t>(alarmHold > dt ? alarmHold - dt : 0);
        if (alarmHold > 0)
            return 0;
    }

    if (length >= cHEADER) {
        int result = 0;
        if (statusCursor == cNO_SCAN) {
            if (data[6] == 0)
                return 0;
            // The status byte is latched for the whole scan; changed bits in later packets count
            // only when a new scan starts.
            takeHeader(data);
            resetServoStatusFields();
            // The scan runs from bit 7 down to bit 0.
            statusCursor = 7;
            result = loadOXNTelemetryProperties();
        }
        // Without descriptions the scan cannot go on; the next status bits start a new one.
        if (getStatusCount() == 0) {
            statusCursor = cNO_SCAN;
            return result;
        }
        // The cursor is an unsigned byte, so stepping below 0 wraps to 255, which is cNO_SCAN and
        // ends the scan. Status 0x24 announces bit 5, after the hold bit 2, and then the cursor
        // runs out.
        while (statusCursor != cNO_SCAN && !(lastStatus & (1u << statusCursor)))
            --statusCursor;
        if (statusCursor == cNO_SCAN)
            return result;
        // Values come from the scanned servo's own packets only.
        if (readLittleEndian(data, 4) == lastDeviceId && data[4] == lastPin)
            updateValues(data + cHEADER, static_cast<unsigned char>(length - cHEADER));
        // A bit without a description shows nothing and sets no hold, so the next full packet
        // moves straight on to lower bits.
        if (const OXNStatus* status = findStatus(statusCursor))
            announceStatus(*status);
        --statusCursor;
        return result;
    }

    if (isShortPacket(length)) {
        // A scan in progress loses its descriptions here, and the next full packet therefore ends
        // it.
        resetServoStatusFields();
        if (disconnectScore > cDISCONNECT_SCORE) {
            // Starting again from zero means a lasting disconnect has to build up the whole score
            // before it is announced again.
            disconnectScore = 0;
            shortPacketTime = 0;
            lastDeviceId = readLittleEndian(data, 4);
            lastPin = data[4];
            alarmHold = static_cast<int16_t>(alarmHold + cALARM_HOLD);
            announceDisconnect();
        }
    }
    return 0;
}

// Takes the configured language if the file offers it, otherwise the first one listed. Elements
// that are not strings are skipped, and a list without a single string is an error.
int OXNTelemetry::loadLanguages(Vector<JsonKeyValue*>* section)
{
    Vector<JsonValue*>* codes = Json::findArray("Data", section);
    if (!codes)
        return LOAD_ERROR;
    const String* first = nullptr;
    const String* wanted = nullptr;
    for (unsigned i = 0; i < codes->count(); ++i) {
        const String* code = Json::findString(static_cast<int>(i), codes);
        if (!code)
            continue;
        if (!first)
            first = code;
        if (!wanted && strcasecmp(code->c_str(), config.getLanguage()) == 0)
            wanted = code;
    }
    if (!first)
        return LOAD_ERROR;
    // The field holds two characters and the terminator, so longer codes are cut.
    copyCut(language, sizeof language, wanted ? *wanted : *first);
    return LOAD_OK;
}

// Decides whether a section applies to the latched protocol and the chosen language, and takes
// over its name. A negative match result means a broken rule, 0 means the section is for other
// servos.
int OXNTelemetry::checkDevice(Vector<JsonKeyValue*>* section)
{
    const int protocol = matchIds(section, "Protocol", lastProtocol);
    if (protocol < 0)
        return LOAD_ERROR;
    if (protocol == 0)
        return LOAD_NOT_MATCHING;
    // Until a language has been chosen, sections of every language pass.
    if (language[0]) {
        JsonValue* lang = nullptr;
        for (unsigned i = 0; i < section->count(); ++i) {
            if (strcasecmp(section->begin()[i]->key.c_str(), "Lang") == 0) {
                lang = &section->begin()[i]->value;
                break;
            }
        }
        const String* code = lang ? lang->getString() : nullptr;
        // A section without a language key fits all languages; one whose key is not a string fits
        // none.
        if (lang && (!code || strcasecmp(code->c_str(), language) != 0))
            return LOAD_NOT_MATCHING;
    }
    if (const String* name = Json::findString("Name", section)) {
        servoName.clear();
        servoName.appendCut(name->c_str(), name->length());
    }
    return LOAD_OK;
}

int OXNTelemetry::loadTelem(Vector<JsonKeyValue*>* section)
{
    // LOAD_OK is 0, so any other outcome ends the section and goes to the caller unchanged.
    if (const int check = checkDevice(section))
        return check;
    if (discovery == OXN_LEARN && (lastDeviceId != targetDeviceId || lastPin != targetPin))
        return LOAD_NOT_MATCHING;
    Vector<JsonValue*>* data = Json::findArray("Data", section);
    if (!data)
        return LOAD_ERROR;
    // checkDevice has just set servoName, which becomes the label of this entry.
    OXNParam own(lastDeviceId, lastPin, OXNParam::cOWN_ENTRY);
    own.protocol = lastProtocol;
    copyCut(own.label, sizeof own.label, servoName);
    findServoParamAndAppend(own);
    // A listing needs only the servo itself, so the value descriptions are not even checked.
    if (discovery == OXN_LIST)
        return LOAD_OK;

    for (unsigned i = 0; i < data->count(); ++i) {
        Vector<JsonKeyValue*>* element = Json::findObject(static_cast<int>(i), data);
        int address, size;
        const String* label = element ? Json::findString("label", element) : nullptr;
        const String* unit = element ? Json::findString("unit", element) : nullptr;
        // A bad element fails the section, but the entries added before it stay in the list.
        if (!element || !intInRange(element, "addr", 0, 0xFFFF, &address) || !intInRange(element, "size", 1, 4, &size) ||
            !label || !unit)
            return LOAD_ERROR;
        // 255 marks a servo's own entry, and no value area reaches that far.
        if (address >= OXNParam::cOWN_ENTRY)
            continue;
        OXNParam value(lastDeviceId, lastPin, static_cast<uint8_t>(address));
        value.protocol = lastProtocol;
        // The position in the file's array counted from 1; skipped elements count too.
        value.entry = static_cast<uint8_t>(i + 1);
        value.size = static_cast<uint8_t>(size);
        value.decimals = static_cast<uint8_t>(clampedInt(element, "decimals", 0, cMAX_DECIMALS, 0));
        copyCut(value.label, cLABEL_BYTES + 1, *label);
        copyCut(value.unit, cUNIT_BYTES + 1, *unit);
        findServoParamAndAppend(value);
    }
    return LOAD_OK;
}

// An element that breaks a rule ends the section with an error, and statuses added before it
// remain.
int OXNTelemetry::loadStatus(Vector<JsonKeyValue*>* section)
{
    if (const int check = checkDevice(section))
        return check;
    Vector<JsonValue*>* data = Json::findArray("Data", section);
    if (!data)
        return LOAD_ERROR;
    if (!statuses)
        statuses = new (std::nothrow) Vector<OXNStatus>();
    for (unsigned i = 0; i < data->count(); ++i) {
        Vector<JsonKeyValue*>* element = Json::findObject(static_cast<int>(i), data);
        int bit, meaning;
        const String* label = element ? Json::findString("label", element) : nullptr;
        const String* file = element ? Json::findString("file", element) : nullptr;
        // A file name longer than 14 characters is an error here, while labels and units of values
        // are cut to fit.
        if (!element || !intInRange(element, "bit", 0, 7, &bit) || !label || !file ||
            file->length() > static_cast<int>(sizeof OXNStatus::file) - 1 ||
            !intInRange(element, "meaning", 0, 255, &meaning))
            return LOAD_ERROR;
        int valueAddress = OXNStatus::cNO_VALUE;
        // The value address may be absent, and cNO_VALUE then stays; one that is given must lie in
        // range.
        if (Json::findInt("valueaddr", element) && !intInRange(element, "valueaddr", 0, 255, &valueAddress))
            return LOAD_ERROR;
        // Without memory for the list the elements are still checked, so broken rules are reported
        // all the same.
        if (!statuses)
            continue;
        OXNStatus status;
        status.bit = static_cast<uint8_t>(bit);
        status.label.appendCut(label->c_str(), label->length());
        // The length check above leaves room for the terminator that is copied along.
        std::memcpy(status.file, file->c_str(), static_cast<size_t>(file->length()) + 1);
        status.meaning = static_cast<uint8_t>(meaning);
        status.valueAddress = static_cast<uint8_t>(valueAddress);
        statuses->append(status);
    }
    return LOAD_OK;
}

// The context is the decoder that started the parse. A value without a type returns true, a typed
// section false, whether or not its type is known.
bool OXNTelemetry::LoadCallback(JsonValue* value, int32_t*, void* context)
{
    auto* self = static_cast<OXNTelemetry*>(context);
    Vector<JsonKeyValue*>* section = value->getObject();
    const String* type = section ? Json::findString("Type", section) : nullptr;
    if (!type)
        return true;
    int result = LOAD_OK;
    if (strcasecmp(type->c_str(), "Lang") == 0)
        result = self->loadLanguages(section);
    else if (strcasecmp(type->c_str(), "Telem") == 0)
        result = self->loadTelem(section);
    else if (strcasecmp(type->c_str(), "Status") == 0)
        result = self->loadStatus(section);
    // A section that does not match is normal in a file describing many servos, so only a broken
    // rule marks the load as failed.
    if (result == LOAD_ERROR)
        self->sectionFailed_ = true;
    return false;
}

int OXNTelemetry::loadOXNTelemetryProperties()
{
    // Statuses serve only the scan, which starts on freed lists; a listing or learning load
    // would only pile up copies.
    delete statuses;
    statuses = nullptr;
    sectionFailed_ = false;
    // The read asked for here serves a later load, so a changed file shows up with a delay.
    if (!reads_->pending) {
        reads_->pending = true;
        // The worker fills an object of its own, which becomes visible as latest only in the
        // completion step.
        auto read = std::make_shared<TelemetryFileReads::Read>();
        std::shared_ptr<TelemetryFileReads> reads = reads_;
        FileWork::postRead(
            [read] {
                read->result = readWholeFile(cTELEMETRY_FILE, &read->bytes);
                return 0;
            },
            [reads, read](int) {
                reads->pending = false;
                reads->latest = read;
            });
    }
    // This reference keeps the bytes alive through the parse, since input points into them without
    // a copy.
    const std::shared_ptr<const TelemetryFileReads::Read> file = reads_->latest;
    if (!file)
        return LOAD_OK;
    if (file->result != 0)
        return LOAD_FAILED;
    JsonMemory input;
    input.data = file->bytes.data();
    input.size = file->bytes.size();
    Json json;
    const JsonError error = json.Parse(ReadMemory, &OXNTelemetry::LoadCallback, &input, this);
    // A failed load does not undo its work: entries taken from sections before the failure remain
    // usable.
    return error != JSON_OK || sectionFailed_ ? LOAD_FAILED : LOAD_OK;
}
