/*
 * Sorts received frames by their first byte and passes their contents to the model, the alarm
 * bytes, the device table or the status line. Model::parseTelemetry checks the length of a sensor
 * frame, unscrambles a copy where needed and hands it on by the top two bits of its length byte.
 * Descriptions create the stored parameters and data frames only fill existing ones, so a value is
 * kept only once its description has arrived. Sensor frames that pass the length check also go to
 * Lua.
 */
#include "model/telemetry/TelemetryIntake.h"

#include "base/FormatConstants.h"
#include "base/LittleEndian.h"
#include "devices/DeviceStruct.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Form.h"

#include <cstdio>
#include <cstring>

uint32_t morseAlarm = 0;
uint8_t varioAlarm = 0;
uint8_t varioAlarmTimeout = 0;

namespace {

constexpr unsigned char cFRAME_TELEMETRY = 2;
constexpr unsigned char cFRAME_DEVICE = 6;
constexpr unsigned char cSENSOR_FRAME = 15;
constexpr unsigned char cMORSE_MARK = '#';
constexpr unsigned char cPLAIN_MAKER = 0xA4;
// The low six bits of the length byte reach at most 63, and three bytes are not counted in them.
// parseTelemetry compares the length with this sum, so a frame of up to 66 bytes fits its local
// copy.
constexpr int cMAX_SENSOR_FRAME = 0x3F + 3;
constexpr int cHEADER_BYTES = 6;
constexpr int cDATA_START = 8;
constexpr int cTEXT_START = 10;
constexpr int cMAX_VALUES = 15;
constexpr int cMAX_MESSAGE = 17;
constexpr int cSTATUS_SIZE = 32;
constexpr int cMESSAGE_SECONDS = 3;

enum FrameKind : unsigned char { KIND_TEXT = 0, KIND_DATA = 1, KIND_MESSAGE = 2 };

// Bytes of a value by its type (the low nibble of the type byte).
constexpr unsigned char VALUE_BYTES[16] = {1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

bool printable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

bool unitByte(unsigned char c)
{
    return printable(c) || c == 0xB0 || c == 0xDF;
}

// Copies count bytes that all pass the test; false when one does not.
bool copyText(char* target, const unsigned char* source, int count, bool (*allowed)(unsigned char))
{
    for (int i = 0; i < count; ++i) {
        // The bytes before a refused one are already in target, so the caller has to discard it on
        // false. No terminating zero is written either.
        if (!allowed(source[i]))
            return false;
        target[i] = static_cast<char>(source[i]);
    }
    return true;
}

// Decodes the value whose type byte's low nibble is type; value points at its first byte.
int decodeValue(unsigned char type, const unsigned char* value, unsigned char* decimals)
{
    switch (VALUE_BYTES[type]) {
    case 1: {
        // Bit 7 is the sign, bits 5 and 6 the decimals, the rest the number. For a negative number
        // the decimals bits are set to ones to extend the sign: 0x2C is 12 with 1 decimal, 0xBE
        // becomes 0xFE, -2 with 1 decimal.
        const uint32_t raw = value[0];
        *decimals = static_cast<unsigned char>((raw >> 5) & 3);
        return (raw & 0x80) ? static_cast<int8_t>(raw | 0x60) : static_cast<int>(raw & 0x1F);
    }
    case 2: {
        // Types 2 and 3 also take two bytes but are not decoded: they give 0, and the caller still
        // steps over their bytes.
        if (type != 1) {
            *decimals = 0;
            return 0;
        }
        const uint32_t raw = readLittleEndian(value, 2);
        *decimals = static_cast<unsigned char>((raw >> 13) & 3);
        return (raw & 0x8000) ? static_cast<int16_t>(raw | 0x6000) : static_cast<int>(raw & 0x1FFF);
    }
    case 3: {
        const uint32_t raw = readLittleEndian(value, 3);
        *decimals = static_cast<unsigned char>((raw >> 21) & 3);
        // The same layout in 24 bits: 0xDFFFFF has 2 decimals and becomes 0xFFFFFFFF, which is -1,
        // so -0.01.
        return (raw & 0x800000) ? static_cast<int32_t>(raw | 0xFFE00000u) : static_cast<int>(raw & 0x1FFFFF);
    }
    case 4: {
        const uint32_t raw = readLittleEndian(value, 4);
        *decimals = static_cast<unsigned char>((raw >> 29) & 3);
        return (raw & 0x80000000u) ? static_cast<int32_t>(raw | 0x60000000u) : static_cast<int>(raw & 0x1FFFFFFF);
    }
    default:
        *decimals = static_cast<unsigned char>((value[4] >> 5) & 3);
        // Here the number fills all 32 bits, so the decimals sit in a fifth byte.
        return static_cast<int32_t>(readLittleEndian(value, 4));
    }
}

void removeSensor(Vector<Telemetry>& store, uint32_t id)
{
    // Runs from the end so that a removal does not move entries still to be looked at. The signed
    // index lets the loop end at -1 and skip an empty store.
    for (int i = static_cast<int>(store.count()) - 1; i >= 0; --i) {
        if (store[static_cast<unsigned int>(i)].id == id)
            store.remove(i);
    }
}

// A parameter's description: label and unit, learned once; a changed label drops the sensor.
void takeText(Model& model, const unsigned char* frame, int length, uint32_t id)
{
    const unsigned char param = frame[cDATA_START];
    // Five bits of label length and three of unit length share one byte: 0x2A means a label of 5
    // and a unit of 2.
    const int labelLength = frame[cDATA_START + 1] >> 3;
    const int unitLength = frame[cDATA_START + 1] & 7;
    if (cTEXT_START + labelLength + unitLength > length)
        return;
    Telemetry candidate(id, param);
    // Only the copies are clipped. The unit is still found behind the full label, so a label of 20
    // keeps 14 characters and its unit is read from byte 30.
    const int labelCopy = labelLength < 14 ? labelLength : 14;
    const int unitCopy = unitLength < 4 ? unitLength : 4;
    if (!copyText(candidate.label, frame + cTEXT_START, labelCopy, printable)
        || !copyText(candidate.unit, frame + cTEXT_START + labelLength, unitCopy, unitByte))
        return;

    Vector<Telemetry>& store = model.telemetry;
    Telemetry* stored = model.getTelemetryByIdPtr(id, param, nullptr);
    if (!stored) {
        ConvertUnitLabels(&candidate);
        if (store.append(candidate) == 0)
            store.sort();
        return;
    }
    // A name item is never relabelled, and a label the user chose says nothing about the sensor.
    if (param == 0 || (stored->flags & Telemetry::FLAG_USER_LABEL))
        return;
    // The stored label was translated, so the received one has to be as well; otherwise the two
    // could differ on every description and the sensor would be dropped each time.
    if (stored->flags & Telemetry::FLAG_TRANSLATED)
        locale.voice.translateLabel(candidate.label);
    // The new label is not stored here. The sensor's entries all go, and later description frames
    // add them again.
    if (std::strncmp(stored->label, candidate.label, sizeof candidate.label) != 0)
        removeSensor(store, id);
}

// Up to 15 values; values of parameters without a description are skipped.
void takeData(Model& model, const unsigned char* frame, int length, uint32_t id)
{
    // parseTelemetry has checked that length is the low six bits plus 3, so end is length - 1 and
    // the last byte cannot start a value.
    const int end = (frame[2] & 0x3F) + 2;
    int q = cDATA_START;
    for (int read = 0; q < end && read < cMAX_VALUES; ++read) {
        const unsigned char type = frame[q] & 0x0F;
        unsigned char param = frame[q] >> 4;
        int at = q + 1;
        // Parameters 1 to 15 fit the upper nibble; 0 there means that the next byte holds the
        // number. The bytes 0x31 0x7B 0x20 are parameter 3, type 1, raw 0x207B: 123 with 1
        // decimal, 12.3.
        if (param == 0) {
            if (at >= length)
                return;
            param = frame[at++];
        }
        if (at + VALUE_BYTES[type] > length)
            return;
        unsigned char decimals = 0;
        const int value = decodeValue(type, frame + at, &decimals);
        q = at + VALUE_BYTES[type];
        if (Telemetry* item = model.getTelemetryByIdPtr(id, param, nullptr))
            item->setValue(type, value, decimals);
    }
}

// A device message in the status line for 3 s, named after the device when the table knows it.
void takeMessage(const unsigned char* frame, int length, uint32_t id)
{
    const unsigned char type = frame[cDATA_START];
    const unsigned char messageClass = frame[cDATA_START + 1] >> 5;
    int n = frame[cDATA_START + 1] & 0x1F;
    if (n > cMAX_MESSAGE)
        n = cMAX_MESSAGE;
    // The caller passes only frames longer than cTEXT_START, so n cannot turn negative before the
    // memcpy.
    if (n > length - cTEXT_START)
        n = length - cTEXT_START;
    char message[cMAX_MESSAGE + 1];
    std::memcpy(message, frame + cTEXT_START, static_cast<size_t>(n));
    message[n] = '\0';
    char text[cSTATUS_SIZE];
    if (const Device* device = deviceSettings.getDeviceById(id))
        std::snprintf(text, sizeof text, "%.*s: %s", static_cast<int>(sizeof device->name), device->name, message);
    else
        std::snprintf(text, sizeof text, "%s", message);
    Form::setStatusMessage(text, messageClass, type, cMESSAGE_SECONDS);
}

} // namespace

void crypt_data(unsigned char* data, unsigned char length)
{
    unsigned char s = 0;
    // After the six header bytes the key depends only on itself and the position, not on the data.
    // As the header stays unchanged, a second run builds the same key and the XOR cancels out.
    for (unsigned int i = 0; i < length; ++i) {
        const unsigned char position = static_cast<unsigned char>(i);
        const unsigned char d = (s & 2) ? static_cast<unsigned char>((position + FormatConstants::SENSOR_SCRAMBLE_ADD) ^ s)
                                        : static_cast<unsigned char>((FormatConstants::SENSOR_SCRAMBLE_SUB - position) ^ s);
        if (i < cHEADER_BYTES) {
            s = static_cast<unsigned char>(s ^ data[i] ^ d);
        } else {
            data[i] = static_cast<unsigned char>(data[i] ^ s);
            s = d;
        }
    }
}

void Model::parseTelemetry(unsigned char* frame, unsigned char length)
{
    if (!frame || length < 2)
        return;
    if ((optionFlags & (OPTION_PAIRING_TX1 | OPTION_PAIRING_TX2)) || (receiverFlags & RECEIVER_PAIRING_900))
        return;

    if (frame[0] == cFRAME_DEVICE) {
        if (deviceSettings.receivePacket(frame + 1, static_cast<unsigned char>(length - 1)) && length > 4) {
            // The payload's own count is cut to what arrived: a count of 20 in a frame of 12 bytes
            // passes on 8.
            int n = frame[3];
            if (n > length - 4)
                n = length - 4;
            parseOXNTelPacket(frame + 4, static_cast<unsigned char>(n));
        }
        return;
    }
    if (frame[0] != cFRAME_TELEMETRY)
        return;

    if ((frame[1] & 0x0F) != cSENSOR_FRAME) {
        if (length > 3) {
            if (frame[2] == cMORSE_MARK) {
                morseAlarm = frame[3];
            } else {
                varioAlarm = frame[3];
                varioAlarmTimeout = 0;
            }
        }
        return;
    }
    // The id takes bytes 3 to 6, so fewer than 7 bytes cannot hold it. The handlers rely on this
    // length match for their bounds.
    if (length <= cHEADER_BYTES || length != (frame[2] & 0x3F) + 3)
        return;

    const unsigned char* f = frame;
    unsigned char plain[cMAX_SENSOR_FRAME];
    if (frame[4] != cPLAIN_MAKER) {
        std::memcpy(plain, frame, length);
        // Starting at byte 2 makes the six header bytes the length byte, the id and byte 7, so the
        // first scrambled byte is cDATA_START. The caller's frame stays as it was received.
        crypt_data(plain + 2, static_cast<unsigned char>(length - 2));
        f = plain;
    }
    const uint32_t id = readLittleEndian(f + 3, 4);
    switch (f[2] >> 6) {
    case KIND_TEXT:
        if (length > cTEXT_START)
            takeText(*this, f, length, id);
        break;
    case KIND_DATA:
        // Values are dropped while the log mode is off; descriptions and messages are still taken.
        if (length > cDATA_START && (f[2] & 0x3F) >= 7 && config.getLogStatus() != LOGGING_OFF)
            takeData(*this, f, length, id);
        break;
    case KIND_MESSAGE:
        if (length > cTEXT_START)
            takeMessage(f, length, id);
        break;
    default:
        break;
    }
    Lua::publishQVStream(f, length);
}
