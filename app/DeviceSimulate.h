#pragma once

#include "base/ThreadSafety.h"
#include "app/SerialFrameParser.h"
#include "devices/DeviceLink.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class SafeSerialPort;
class SDLJoystick;
class SerialParameters;
class XSim;

// The device link of the firmware thread: once per step it polls the joystick, drives the
// X-Plane link, keeps the configured serial port open, parses what the devices sent and sends
// one channel frame with the next queued request. A built-in simulator answers some requests
// itself; those never reach the bus.
class DeviceSimulate : public QObject, public DeviceLink
{
    Q_OBJECT

public:
    static constexpr int cFRAME_SIZE = 136;
    static constexpr int cANSWER_SIZE = 40;
    // Ids of the simulated receivers.
    static constexpr uint32_t cID_TORN = 0xFF00FF00u;
    static constexpr uint32_t cID_K4 = 0x11111111u;
    static constexpr uint32_t cID_LUN3 = 0x99009900u;

    // The one instance; the window's thread reads it too, but reaches the settings only
    // through sharedSettings().
    static std::atomic<DeviceSimulate*> INSTANCE GUARDED_BY(instanceLock_);
    // The simulator's file transfer: 0 none, 1 sending a file, 2 receiving a file, 3 sending
    // the file list.
    static uint8_t ftpOperation;

    explicit DeviceSimulate(QObject* parent = nullptr);
    ~DeviceSimulate() override;

    // The serial settings of the instance, kept alive for the caller even when the firmware
    // thread deletes the instance meanwhile; null when there is none.
    static std::shared_ptr<SerialParameters> sharedSettings();

    void run(short dt) override;
    void tick(int dt);
    void setSerialPort(const QString& name);
    void openSerial();
    unsigned char addPPM(unsigned char* frame, unsigned char pos);
    void readResponse();
    bool simulate(const unsigned char* packet, unsigned char length);

    SerialParameters* settings() const { return settings_.get(); }
    SafeSerialPort* port() const { return port_; }
    SDLJoystick* joystick() const { return joystick_; }
    XSim* xsim() const { return xsim_; }
    const SerialFrameParser& parser() const { return parser_; }
    // The last answer the simulator gave, for inspection.
    const unsigned char* lastAnswer(unsigned char* length) const
    {
        *length = answerLength_;
        return answer_;
    }
    // The frame of the last step (with or without a port), for inspection; none when the
    // simulator answered the step's request. Without a port it is built here, from the step's
    // request and the joystick as that step read it.
    const unsigned char* lastFrame(int* length);
    // Frames written to the port.
    uint32_t framesSent() const { return framesSent_; }

    // On (the default), a step reads the open port only when it holds bytes or a hang-up; off,
    // every step waits up to a millisecond for bytes.
    static void setQuietSerial(bool on) { quietSerial_ = on; }

private:
    void buildFrame(const unsigned char* request, unsigned char length);
    void answer(unsigned char length);
    void answerDetection(const unsigned char* packet, uint32_t id, unsigned short hw, unsigned char protocol,
                         unsigned char cntExt, const char* name, unsigned char info, unsigned char verL,
                         unsigned char verH, unsigned char features, unsigned char length);
    void answerListEntry(const unsigned char* packet, unsigned char k);
    void answerDataBlock(const unsigned char* packet, unsigned char k);
    void answerEnd(const unsigned char* packet, unsigned char k);
    void answerAck(const unsigned char* packet, unsigned char index);
    void answerEcho(const unsigned char* packet, unsigned char length, const char* caption);
    bool answerRead(const unsigned char* packet, unsigned char length);

    std::shared_ptr<SerialParameters> settings_;
    SafeSerialPort* port_;
    SDLJoystick* joystick_;
    XSim* xsim_;
    // The name last given to the port, as the settings hold it.
    QString portName_;
    // The settings' count of name changes when the name was last read.
    bool portNameSeen_ = false;
    unsigned portNameChanges_ = 0;
    SerialFrameParser parser_;
    unsigned char frame_[cFRAME_SIZE] = {};
    int frameLength_ = 0;
    // The last step's request while its frame is not built yet (no port).
    bool framePending_ = false;
    unsigned char pendingRequest_[256] = {};
    unsigned char pendingLength_ = 0;
    unsigned char answer_[cANSWER_SIZE] = {};
    unsigned char answerLength_ = 0;
    unsigned char readBuffer_[256] = {};
    uint32_t framesSent_ = 0;

    // Whether the open port has something for waitForReadyRead: bytes, an error or a hang-up.
    bool portSignalled() const;

    static bool quietSerial_;

    // Taken by sharedSettings() and by the constructor and destructor, around INSTANCE.
    static Mutex instanceLock_;
};
