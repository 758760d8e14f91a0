#include "app/DeviceSimulate.h"
#include "app/SDLJoystick.h"
#include "devices/DeviceStruct.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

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
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    deviceSettings.reset(true);
    deviceSettings.packetIndex = 0;
    deviceSettings.packetCounter = 0;
    DeviceSimulate::ftpOperation = 0;

    std::vector<std::string> steps;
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
    EXPECT_TRUE(answered("dev 286331153:1")) << "the K4 described itself";
    EXPECT_TRUE(answered("dev 4278255360:1")) << "the TORN described itself";
}

} // namespace
