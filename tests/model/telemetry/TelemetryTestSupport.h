#pragma once

#include "base/FileWork.h"
#include "model/Model.h"
#include "model/telemetry/TelemetryIntake.h"
#include "settings/Config.h"
#include "tests/model/ModelTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Sensor ids whose byte 4 marks them as sent in the clear, and one whose frames are scrambled.
constexpr uint32_t PLAIN_SENSOR = 0x1234A401;
constexpr uint32_t OTHER_PLAIN_SENSOR = 0x1234A402;
constexpr uint32_t SCRAMBLED_SENSOR = 0x12345678;

enum FrameKindBits : uint8_t { TEXT_FRAME = 0x00, DATA_FRAME = 0x40, MESSAGE_FRAME = 0x80 };

// A whole sensor frame: marker, sensor-frame nibble, kind and length byte, id, reserved byte,
// the payload and a check byte.
inline Bytes sensorFrame(uint32_t id, uint8_t kind, const Bytes& payload, bool scramble = false)
{
    Bytes frame = {2, 0x0F, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                   static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24), 0};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(0x5C);
    frame[2] = static_cast<uint8_t>(kind | (frame.size() - 3));
    if (scramble)
        crypt_data(frame.data() + 2, static_cast<unsigned char>(frame.size() - 2));
    return frame;
}

inline Bytes textFrame(uint32_t id, uint8_t param, const std::string& label, const std::string& unit,
                       bool scramble = false)
{
    Bytes payload = {param, static_cast<uint8_t>(label.size() << 3 | unit.size())};
    payload.insert(payload.end(), label.begin(), label.end());
    payload.insert(payload.end(), unit.begin(), unit.end());
    return sensorFrame(id, TEXT_FRAME, payload, scramble);
}

inline Bytes messageFrame(uint32_t id, uint8_t type, uint8_t messageClass, const std::string& text)
{
    Bytes payload = {type, static_cast<uint8_t>(messageClass << 5 | text.size())};
    payload.insert(payload.end(), text.begin(), text.end());
    return sensorFrame(id, MESSAGE_FRAME, payload);
}

// The model's store and intake with data frames taken (telemetry mode on).
class TelemetryTest : public ActiveModelTest
{
protected:
    void SetUp() override
    {
        ActiveModelTest::SetUp();
        // The log is written at once, as the firmware harness does.
        FileWork::setInline(true);
        savedMode = config.getLogStatus();
        config.logStatus = LOGGING_RX_ON;
    }

    void TearDown() override
    {
        config.logStatus = savedMode;
        config.endLogFallBack();
        FileWork::setInline(false);
        ActiveModelTest::TearDown();
    }

    static void feed(Bytes frame) { model().parseTelemetry(frame.data(), static_cast<unsigned char>(frame.size())); }

    static Telemetry* item(uint32_t id, uint8_t param) { return model().getTelemetryByIdPtr(id, param, nullptr); }

private:
    uint32_t savedMode = LOGGING_OFF;
};
