/*
 * Feeds servo telemetry packets to the decoder and sorts their values into the model's parameter
 * slots. checkOXNTelemetry runs periodically, fetches a packet or puts a simulated one in its
 * place, and hands it to oxntelemetrydb together with the elapsed time. parseOXNTelPacket takes
 * one packet and updates the slots whose device, pin and protocol match. The step counter that
 * schedules the simulated packets lives at file level and is shared by all models.
 */
#include "base/LittleEndian.h"
#include "devices/DeviceStruct.h"
#include "devices/OXNTelemetry.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Form.h"

#include <cstring>

namespace {

constexpr int cPACKET_HEADER = 7;
constexpr int cPACKET_BUFFER = 64;
constexpr int cTEST_PACKET_LENGTH = 25;
constexpr unsigned char cSTEPS = 50;
constexpr int cMESSAGE_SECONDS = 3;

// Two packets of one simulated servo, sent twice a second; the rest of each is zeros.
constexpr unsigned char TEST_PACKET_A[] = {0x11, 0x22, 0x33, 0x44, 0x02, 0x01, 0x00, 0x98, 0x01, 0x02, 0x00,
                                           0x32, 0x00, 0x78, 0x00, 0x64, 0x00, 0x50, 0x00, 0x32, 0x00, 0x0A};
constexpr unsigned char TEST_PACKET_B[] = {0x11, 0x22, 0x33, 0x44, 0x01, 0x01, 0x00, 0x98, 0x01, 0x02, 0x06, 0x00,
                                           0x06, 0x00, 0x78, 0x00, 0x64, 0x00, 0x50, 0x00, 0x32, 0x00, 0x0A};
static_assert(sizeof TEST_PACKET_A <= cTEST_PACKET_LENGTH && sizeof TEST_PACKET_B <= cTEST_PACKET_LENGTH,
              "test packets fit their length");

unsigned char servoTelemetryStep = 0;

// Reads a little-endian number and keeps its sign: one byte 0xFF gives -1. A width other than 1, 2
// or 4 gives 0.
int readSigned(const unsigned char* bytes, int width)
{
    switch (width) {
    case 1:
        return static_cast<int8_t>(bytes[0]);
    case 2:
        return static_cast<int16_t>(readLittleEndian(bytes, 2));
    case 4:
        return static_cast<int32_t>(readLittleEndian(bytes, 4));
    default:
        return 0;
    }
}

unsigned char testPacket(unsigned char step, unsigned char* buffer)
{
    const unsigned char* packet = step == 0 ? TEST_PACKET_A : TEST_PACKET_B;
    const size_t size = step == 0 ? sizeof TEST_PACKET_A : sizeof TEST_PACKET_B;
    // The stored packets are shorter than the length reported, so the rest must be cleared of
    // earlier data. buffer needs room for at least cTEST_PACKET_LENGTH bytes.
    std::memset(buffer, 0, cTEST_PACKET_LENGTH);
    std::memcpy(buffer, packet, size);
    return cTEST_PACKET_LENGTH;
}

} // namespace

OXNTelemetry* Model::getOXNTelemetry()
{
    return &oxntelemetrydb;
}

OXNParam* Model::getOXNTelemetryParam(unsigned char index)
{
    return index < cMAX_OXN_PARAMS ? &oxnParams[index] : nullptr;
}

OXNParam* Model::findOXNTelemetryParam(const OXNParam& param)
{
    for (OXNParam& slot : oxnParams) {
        // protocol is not compared, so two parameters differing only in that count as the same.
        if (slot.deviceId == param.deviceId && slot.pin == param.pin && slot.address == param.address)
            return &slot;
    }
    return nullptr;
}

int Model::setOXNTelemetryParam(unsigned char index, const OXNParam& param)
{
    // Returns 0 for an index outside the table and 1 once the parameter is stored.
    if (index >= cMAX_OXN_PARAMS)
        return 0;
    oxnParams[index] = param;
    return 1;
}

void Model::checkOXNTelemetry(short dt)
{
    // No packet from a servo, none of the simulated one's due and the decoder at rest: only the
    // step count moves.
    const unsigned char next = static_cast<unsigned char>((servoTelemetryStep + 1) % cSTEPS);
    // This shortcut has to advance the step exactly as the full path does, or the simulated
    // packets would lose their rhythm.
    if (Config::quietChecks() && deviceSettings.oxnBuffer.state != DeviceRequest::REPLIED && next != 0 &&
        next != cSTEPS / 2 && oxntelemetrydb.restsWithoutPacket()) {
        servoTelemetryStep = next;
        return;
    }
    unsigned char buffer[cPACKET_BUFFER];
    unsigned char length = 0;
    const bool opened = startEditingIf();
    if (!deviceSettings.getOXNTelemetry(buffer, &length, nullptr))
        length = 0;
    // Closes the bracket only if this call opened it.
    if (opened)
        finishEditing(false);

    servoTelemetryStep = static_cast<unsigned char>((servoTelemetryStep + 1) % cSTEPS);
    // At steps 0 and 25 the simulated packet replaces whatever was fetched in this call.
    if (servoTelemetryStep == 0 || servoTelemetryStep == cSTEPS / 2)
        length = testPacket(servoTelemetryStep, buffer);

    // Called even with length 0, so the decoder still receives the elapsed time when no packet
    // came.
    const int result = oxntelemetrydb.updateBuffer(buffer, length, static_cast<unsigned short>(dt));
    if (result != 0)
        Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), cMESSAGE_SECONDS);
}

void Model::parseOXNTelPacket(const unsigned char* packet, unsigned char length)
{
    if (!packet || length < cPACKET_HEADER)
        return;
    const uint32_t deviceId = readLittleEndian(packet, 4);
    for (OXNParam& slot : oxnParams) {
        if (slot.deviceId == 0 || slot.pin == 0)
            continue;
        if (slot.deviceId != deviceId || slot.pin != packet[4] || slot.protocol != packet[5])
            continue;
        const int width = slot.size & OXNParam::cSIZE_MASK;
        // Data starts behind the header, and address counts from there: address 4 with width 2
        // needs 7 + 4 + 2 = 13 bytes, and a shorter packet leaves the slot untouched.
        const int at = cPACKET_HEADER + slot.address;
        if (length < at + width)
            continue;
        const int value = readSigned(packet + at, width);
        slot.value = value;
        slot.age = 0;
        // size holds this flag beside the width, which is why the width is read through the mask.
        slot.size |= OXNParam::cVALUE_ARRIVED;
        if (width == 1 || width == 2) {
            const int16_t v = static_cast<int16_t>(value);
            // Two zeros mean no range yet: a first value of 12 sets both ends to 12, and a
            // following 9 lowers only the minimum.
            if (slot.minimum == 0 && slot.maximum == 0) {
                slot.minimum = slot.maximum = v;
            } else {
                if (v < slot.minimum)
                    slot.minimum = v;
                if (v > slot.maximum)
                    slot.maximum = v;
            }
        }
    }
}
