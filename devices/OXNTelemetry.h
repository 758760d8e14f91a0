#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/OXNParam.h"

#include <cstdint>
#include <memory>

struct JsonKeyValue;
struct JsonValue;

// What the decoder does with the packets: 0 status alarms, 1 list the servos that report,
// 2 learn the values of one servo.
enum OXNDiscovery : uint8_t {
    OXN_NORMAL = 0,
    OXN_LIST = 1,
    OXN_LEARN = 2,
};

// One status bit of a servo as the description file names it.
struct OXNStatus
{
    static constexpr uint8_t cNO_VALUE = 255;

    uint8_t bit = 0;
    String label;
    char file[15] = {};
    uint8_t meaning = 0;
    uint8_t valueAddress = cNO_VALUE;
};

// The servo-telemetry decoder: names the values of the servo packets after "./Devices/TELEM.jsn",
// finds the servos that report for the servo-telemetry screens and, in normal operation, turns a
// servo's status bits into status-line alarms.
class OXNTelemetry
{
public:
    static constexpr int cHEADER = 7;
    static constexpr uint8_t cNO_SCAN = 255;
    // Section results of the description file.
    enum : int { LOAD_OK = 0, LOAD_ERROR = 4, LOAD_NOT_MATCHING = 6, LOAD_FAILED = 19 };

    OXNTelemetry();
    ~OXNTelemetry();
    OXNTelemetry(const OXNTelemetry&) = delete;
    OXNTelemetry& operator=(const OXNTelemetry&) = delete;

    // True when a step without a packet would change nothing: not decoding, or its counters at rest.
    bool restsWithoutPacket() const;
    // One step's packet (length 0 when none came) and the step's milliseconds: 0, or 19 when the
    // description file could not be read.
    int updateBuffer(const unsigned char* data, unsigned char length, unsigned short dt);
    // Decodes the value area of the last packet's servo; true when a value was read.
    bool updateValues(const unsigned char* area, unsigned char length);
    // Index of the entry with the same device id, pin and address, or -1.
    int findServoParam(const OXNParam& key) const;
    // Adds the entry at its sorted place unless one with the same keys is there.
    void findServoParamAndAppend(const OXNParam& param);
    int checkStatusCode(const unsigned char* data, unsigned char length, unsigned short dt);

    // Parses "./Devices/TELEM.jsn" as the file worker read it last, and asks the worker for a
    // fresh read for the next load: the step never waits for the folder. Until a first read came
    // there is nothing to parse (0, the lists empty: the next packet that needs them asks again);
    // 19 when the file could not be read or broke a rule.
    int loadOXNTelemetryProperties();
    int loadLanguages(Vector<JsonKeyValue*>* section);
    int checkDevice(Vector<JsonKeyValue*>* section);
    int loadTelem(Vector<JsonKeyValue*>* section);
    int loadStatus(Vector<JsonKeyValue*>* section);
    static bool LoadCallback(JsonValue* value, int32_t* error, void* context);

    // Clears the name, the last packet, the status scan and the hold, and frees both lists.
    void reset();
    void resetServoStatusFields();
    void setDiscoveryState(OXNDiscovery state);
    void discoverDevice(unsigned deviceId, unsigned char pin);

    OXNDiscovery getDiscoveryState() const { return discovery; }
    unsigned getParamCount() const { return params ? params->count() : 0; }
    // The entry at index, or null outside the list.
    const OXNParam* getParam(unsigned index) const;
    unsigned getStatusCount() const { return statuses ? statuses->count() : 0; }
    const OXNStatus* getStatus(unsigned index) const;

    char language[3];
    String servoName;
    Vector<OXNParam>* params;
    Vector<OXNStatus>* statuses;
    OXNDiscovery discovery;
    uint32_t lastDeviceId;
    uint8_t lastPin;
    uint8_t lastProtocol;
    uint8_t lastStatus;
    uint32_t targetDeviceId;
    uint8_t targetPin;
    uint8_t statusCursor;
    int16_t alarmHold;
    int32_t disconnectScore;
    int32_t shortPacketTime;

private:
    void takeHeader(const unsigned char* data);
    bool hasEntry(uint32_t deviceId, uint8_t pin, uint8_t address) const;
    const OXNStatus* findStatus(uint8_t bit) const;
    void announceStatus(const OXNStatus& status);
    void announceDisconnect();

    // Set by a section that broke a rule during the current load.
    bool sectionFailed_;
    // The description file's reads on the file worker, shared with the reads under way.
    std::shared_ptr<struct TelemetryFileReads> reads_;
};

extern OXNTelemetry oxntelemetrydb;

// The device table's name of a device followed by `separator`, or `unknown` when the table does
// not know it. The caller holds the model's editing bracket.
void appendOXNDeviceName(String& text, uint32_t deviceId, const char* separator, const char* unknown);
