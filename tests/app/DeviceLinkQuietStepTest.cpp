/*
 * Runs a script twice, with a quiet shortcut first off and then on, and requires the text recorded
 * after each step to be identical. One script attaches, moves and detaches virtual SDL joysticks
 * while simulated devices answer requests; the other feeds a serial port through two linked pseudo
 * terminals. The run without the shortcut is the reference, and a few checks on it prove that the
 * script reached its events. Both scripts work on the global deviceSettings and on static
 * switches, so they set these before building the simulator.
 */
#include "app/DeviceSimulate.h"
#include "app/SDLJoystick.h"
#include "app/SafeSerialPort.h"
#include "app/SerialParameters.h"
#include "base/Crc16.h"
#include "devices/DeviceStruct.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <SDL.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two lowercase digits per byte without separators, so {0x3B, 1} gives "3b01"; the buffer holds
// both digits and the terminating zero. A length of 0 reads nothing and gives an empty string.
std::string hex(const unsigned char* bytes, int length)
{
    std::string text;
    char buffer[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
        text += buffer;
    }
    return text;
}

// One step as the firmware and the bus see it: the frame or the simulator's answer, the
// joystick chosen and its axes, the device table and the request queue.
std::string observe(DeviceSimulate& sim)
{
    std::string seen;
    int frameLength = 0;
    const unsigned char* frame = sim.lastFrame(&frameLength);
    seen += "frame " + hex(frame, frameLength);
    unsigned char answerLength = 0;
    const unsigned char* answer = sim.lastAnswer(&answerLength);
    seen += " answer " + hex(answer, answerLength);
    const SDLJoystick& joystick = *sim.joystick();
    seen += " joystick " + std::string(joystick.isOpen() ? "open " : "none ") + joystick.current().name.toStdString();
    for (int i = 0; i < joystick.current().keptAxes(); ++i)
        seen += " " + std::to_string(joystick.current().axisValues[i]);
    seen += " listed " + std::to_string(joystick.joysticks().size());
    for (const Device& device : deviceSettings.devices)
        seen += " dev " + std::to_string(device.id) + ":" + std::to_string(device.state);
    for (const DeviceRequest& slot : deviceSettings.requests)
        seen += " slot " + std::to_string(slot.state) + "/" + std::to_string(slot.tries) + "/" + hex(slot.packet, slot.length);
    seen += " next " + std::to_string(deviceSettings.packetIndex);
    return seen;
}

// A scripted run of the device link: joysticks come, move, go and come back across the
// regular scan's steps, the built-in devices answer requests and the link polls; quiet
// stretches in between. Every step's observation, in order.
std::vector<std::string> scriptedRun(bool quietSkip)
{
    SDLJoystick::setQuietSkip(quietSkip);
    // Has to be set before SDL starts, or SDL may put its own SIGINT and SIGTERM handlers into the
    // test process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    deviceSettings.reset(true);
    // observe() prints packetIndex, so both runs have to start from the same number.
    deviceSettings.packetIndex = 0;
    deviceSettings.packetCounter = 0;
    DeviceSimulate::ftpOperation = 0;

    std::vector<std::string> steps;
    // Handles the script opened itself. detach() does not close them; that happens after the
    // simulator is gone.
    std::vector<SDL_Joystick*> handles;
    auto attach = [&](const char* name, Uint16 product) {
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 3;
        desc.vendor_id = 0x1209;
        desc.product_id = product;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* handle = SDL_JoystickOpen(index);
        handles.push_back(handle);
        return handle;
    };
    // Device indices shift when a joystick comes or goes, while the instance id stays with it, so
    // the current index is looked up by id.
    auto detach = [&](SDL_Joystick* handle) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(handle);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
        }
    };
    auto request = [](unsigned char command, uint32_t id, unsigned char extra) {
        const unsigned char payload[1] = {extra};
        deviceSettings.addGeneralBufferCommand(command, payload, 1, id, 3, 0);
    };

    {
        TempDataDir dir;
        DeviceSimulate sim;
        SDL_Joystick* pad = nullptr;
        SDL_Joystick* brand = nullptr;
        SDL_Joystick* other = nullptr;
        // The step numbers are tied to the checks in the test below: the pad attached at step 7
        // has to be open in observation 8, and gone in observation 45 after step 41 detached it.
        // Moving an event means moving its check.
        for (int step = 0; step < 260; ++step) {
            switch (step) {
            case 3:
                request(CMD_DET, DeviceSimulate::cID_K4, 0);
                break;
            case 7:
                pad = attach("Generic Pad", 11);
                break;
            case 33:
                request(CMD_DET, DeviceSimulate::cID_TORN, 0);
                break;
            case 41:
                detach(pad);
                break;
            case 98:
                // Both arrive in one step: the test expects vela Sticks to be chosen at 99, and
                // Other Pad once step 120 has taken the first away.
                brand = attach("vela Sticks", 12);
                other = attach("Other Pad", 13);
                break;
            case 120:
                detach(brand);
                break;
            case 140:
                request(CMD_WRI, DeviceSimulate::cID_K4, 1);
                break;
            case 160:
                detach(other);
                break;
            case 200:
                // Come and go between two steps: the count is back where it was.
                detach(attach("Blink", 14));
                break;
            case 230:
                pad = attach("Generic Pad", 11);
                break;
            default:
                break;
            }
            // The axes take turns: step 10 sets axis 1 to -10000 and step 40 sets it to 20000,
            // inside the range of Sint16. The movement ends before 41 because pad still holds the
            // old handle after that step detaches it.
            if (pad && step >= 10 && step < 41)
                SDL_JoystickSetVirtualAxis(pad, step % 3, static_cast<Sint16>(step * 1000 - 20000));
            if (other && step >= 121 && step < 160)
                SDL_JoystickSetVirtualAxis(other, 1, static_cast<Sint16>(-step * 100));
            sim.run(20);
            steps.push_back(observe(sim));
        }
    }

    for (SDL_Joystick* handle : handles)
        SDL_JoystickClose(handle);
    // Counts down because detaching shifts the later indices. This also removes the pad attached
    // at step 230, which the script leaves in place.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
        if (SDL_JoystickIsVirtual(i))
            SDL_JoystickDetachVirtual(i);
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    deviceSettings.reset(true);
    DeviceSimulate::ftpOperation = 0;
    SDLJoystick::setQuietSkip(true);
    return steps;
}

TEST(DeviceLinkQuietStepTest, QuietStepsSeeWhatTheFullStepsSee)
{
    const std::vector<std::string> full = scriptedRun(false);
    const std::vector<std::string> quiet = scriptedRun(true);
    ASSERT_EQ(full.size(), quiet.size());
    for (size_t i = 0; i < full.size(); ++i)
        ASSERT_EQ(quiet[i], full[i]) << "step " << i;

    // The script did reach what it is about.
    EXPECT_NE(full[8].find("open Generic Pad"), std::string::npos) << full[8];
    EXPECT_NE(full[45].find("joystick none"), std::string::npos) << full[45];
    EXPECT_NE(full[99].find("open vela Sticks"), std::string::npos) << full[99];
    EXPECT_NE(full[122].find("open Other Pad"), std::string::npos) << full[122];
    EXPECT_NE(full[231].find("open Generic Pad"), std::string::npos) << full[231];
    const auto answered = [&](const char* text) {
        return std::any_of(full.begin(), full.end(),
                           [&](const std::string& seen) { return seen.find(text) != std::string::npos; });
    };
    // Ids are printed in decimal: 286331153 is 0x11111111 and 4278255360 is 0xFF00FF00. The 1
    // after the colon is the device's state.
    EXPECT_TRUE(answered("dev 286331153:1")) << "the K4 described itself";
    EXPECT_TRUE(answered("dev 4278255360:1")) << "the TORN described itself";
}

// A device frame around a packet.
std::vector<unsigned char> deviceFrame(std::vector<unsigned char> packet)
{
    // The third byte is the length of the whole frame: three header bytes, the packet and two CRC
    // bytes, so a packet of 10 gives 15. As it is a single byte, a packet may hold at most 250.
    std::vector<unsigned char> frame = {0x3B, 1, static_cast<unsigned char>(packet.size() + 5)};
    frame.insert(frame.end(), packet.begin(), packet.end());
    // The CRC covers the header as well as the packet and is appended low byte first.
    const uint16_t crc = getCrc16Init(frame.data(), static_cast<unsigned>(frame.size()), 0);
    frame.push_back(static_cast<unsigned char>(crc));
    frame.push_back(static_cast<unsigned char>(crc >> 8));
    return frame;
}

// A serial peer on linked pseudo terminals: it answers requests, sends a frame in two halves,
// garbage and a frame with a bad CRC, and keeps quiet in between. Bytes are written between two
// steps and the step runs once they can be read, so both kinds of step may see them.
std::vector<std::string> serialRun(bool quietSerial)
{
    DeviceSimulate::setQuietSerial(quietSerial);
    deviceSettings.reset(true);
    deviceSettings.packetIndex = 0;
    deviceSettings.packetCounter = 0;
    deviceSettings.ignoredPackets = 0;
    std::vector<std::string> steps;

    QProcess socat;
    // socat reports the names of its terminals on standard error, so waitForReadyRead() has to
    // wait on that channel.
    socat.setReadChannel(QProcess::StandardError);
    socat.start("socat", {"-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"});
    QStringList names;
    QByteArray log;
    const QRegularExpression pty("PTY is (\\S+)");
    // The output may come in pieces, so the whole log is scanned again after each read, and names
    // is cleared first to keep a terminal from being listed twice.
    while (names.size() < 2 && socat.waitForReadyRead(5000)) {
        log += socat.readAllStandardError();
        names.clear();
        for (auto it = pty.globalMatch(QString::fromLocal8Bit(log)); it.hasNext();)
            names << it.next().captured(1);
    }
    EXPECT_EQ(names.size(), 2) << "socat did not make its ptys";
    if (names.size() < 2)
        return steps;
    // O_NONBLOCK lets the read loop below end when nothing is left instead of waiting; O_NOCTTY
    // keeps this from becoming the controlling terminal of the test process.
    const int peer = ::open(names[1].toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    {
        TempDataDir dir;
        DeviceSimulate sim;
        sim.settings()->setPortName(names[0]);
        // This step has to open the port, because send() polls its handle. detectionEnabled is
        // cleared after the reset, so the reset has no say in its value.
        sim.run(20);
        EXPECT_TRUE(sim.port()->isOpen());
        deviceSettings.reset(false);
        deviceSettings.detectionEnabled = 0;
        unsigned char sink[4096];
        // Waits up to two seconds for the simulator's side to become readable, since socat passes
        // the bytes on in its own time. A failed ASSERT leaves just the lambda, and the script
        // goes on.
        auto send = [&](const std::vector<unsigned char>& bytes) {
            ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            pollfd ready = {static_cast<int>(sim.port()->handle()), POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 2000), 1);
        };
        const std::vector<unsigned char> telemetry = deviceFrame({0, 'j', 8, 1, 2, 3, 4, 5, 6, 7});
        for (int step = 0; step < 80; ++step) {
            // Empties what the simulator wrote, so that it cannot pile up in the terminal; the
            // content is not checked.
            while (::read(peer, sink, sizeof sink) > 0) {
            }
            switch (step) {
            case 5:
                deviceSettings.addGeneralBufferCommand(CMD_DET, nullptr, 0, 0x1234, 3, 0);
                break;
            case 8: {
                // The answer to the request still waiting in its slot.
                int slot = 0;
                while (slot < cDEVICE_REQUESTS && deviceSettings.requests[slot].state != DeviceRequest::PENDING)
                    ++slot;
                EXPECT_LT(slot, cDEVICE_REQUESTS);
                // The answer repeats the request's sequence number, byte 0 of its packet. With no
                // pending slot, 0 stands in and the array is not read past its end.
                const unsigned char seq = slot < cDEVICE_REQUESTS ? deviceSettings.requests[slot].packet[0] : 0;
                // 0x17 counts the 23 bytes after the first three: the id 0x1234 low byte first,
                // 0x06A1, two single bytes, a name padded to twelve bytes and three more.
                send(deviceFrame({seq, CMD_RES, 0x17, 0x34, 0x12, 0, 0, 0xA1, 0x06, 1, 0, 'D', 'e', 'v', 0, 0, 0, 0,
                                  0, 0, 0, 0, 0, 1, 1, 0}));
                break;
            }
            case 20:
                // Sends 6 of the frame's 15 bytes; the other 9 follow in the next step, so the
                // parser has to keep a partial frame from one step to the next.
                send(std::vector<unsigned char>(telemetry.begin(), telemetry.begin() + 6));
                break;
            case 21:
                send(std::vector<unsigned char>(telemetry.begin() + 6, telemetry.end()));
                break;
            case 40:
                // The last three bytes look like a header announcing a frame of 2 bytes, fewer
                // than the 5 that framing alone takes.
                send({0x00, 0x55, 0xAA, 0x3B, 0x01, 0x02});
                break;
            case 50: {
                std::vector<unsigned char> broken = telemetry;
                // Spoils the high byte of the CRC and leaves the header and length right, so the
                // checksum is the one thing wrong.
                broken.back() ^= 0xFF;
                send(broken);
                break;
            }
            default:
                break;
            }
            sim.run(20);
            // Recorded after each step, so bytes read one step late show up even when the final
            // counts agree.
            const SerialFrameParser::Counters& c = sim.parser().counters;
            std::string seen = "delivered " + std::to_string(c.delivered) + " crc " + std::to_string(c.crcErrors)
                               + " short " + std::to_string(c.shortFrames) + " unknown "
                               + std::to_string(c.unknownTypes) + " stray " + std::to_string(c.strayBytes)
                               + " ignored " + std::to_string(deviceSettings.ignoredPackets) + " open "
                               + std::to_string(sim.port()->isOpen());
            for (const Device& device : deviceSettings.devices)
                seen += " dev " + std::to_string(device.id) + ":" + std::to_string(device.state);
            for (const DeviceRequest& slot : deviceSettings.requests)
                seen += " slot " + std::to_string(slot.state) + "/" + hex(slot.packet, slot.length);
            steps.push_back(seen);
        }
    }
    ::close(peer);
    socat.terminate();
    socat.waitForFinished(5000);
    deviceSettings.reset(true);
    DeviceSimulate::setQuietSerial(true);
    return steps;
}

TEST(DeviceLinkQuietStepTest, QuietSerialStepsReadWhatTheFullStepsRead)
{
    const std::vector<std::string> full = serialRun(false);
    const std::vector<std::string> quiet = serialRun(true);
    // Checked first because serialRun() returns an empty list when the terminals are missing, and
    // two empty lists would compare as equal.
    ASSERT_EQ(full.size(), 80u);
    ASSERT_EQ(quiet.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i)
        ASSERT_EQ(quiet[i], full[i]) << "step " << i;
    // The space after the number keeps "delivered 1" from matching 10 or more.
    EXPECT_NE(full[8].find("delivered 1 "), std::string::npos) << full[8];
    EXPECT_NE(full[21].find("delivered 2 "), std::string::npos) << full[21];
    EXPECT_NE(full[79].find("crc 1 "), std::string::npos) << full[79];
}

} // namespace
