/*
 * Drives DeviceSimulate and SDLJoystick with virtual SDL joysticks and checks the channel words
 * that come out. The fixture starts SDL's joystick subsystem, and a test attaches devices and
 * moves their axes through handles of its own, apart from the one the code under test opens.
 * channels() then runs one step of the simulated link and unpacks the frame it builds. The last
 * two tests skip the link and call an SDLJoystick directly. Teardown closes, detaches and quits in
 * that order, since the joysticks live in process-wide SDL state.
 */
#include "app/DeviceSimulate.h"
#include "app/SDLJoystick.h"
#include "base/Crc16.h"
#include "devices/DeviceStruct.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

namespace {

// Virtual SDL joysticks, headless; the device link picks and reads them.
class JoystickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set ahead of the init call, which would otherwise put SDL's own handlers on the
        // interrupt and terminate signals.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        for (SDL_Joystick* handle : handles_)
            SDL_JoystickClose(handle);
        // Counted down because a detach shifts the device indices above it: going up, the
        // neighbour that moves into the freed index would be skipped.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // Attaches a joystick and opens a handle of the test's own to move its axes.
    SDL_Joystick* attach(const char* name, int axes, Uint16 product)
    {
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = 2;
        desc.vendor_id = 0x1209;
        desc.product_id = product;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* handle = SDL_JoystickOpen(index);
        EXPECT_NE(handle, nullptr) << SDL_GetError();
        handles_.push_back(handle);
        return handle;
    }
    void detach(SDL_Joystick* handle)
    {
        // Device indices shift as joysticks come and go, while the instance ID stays with the
        // device, so the handle is matched by ID.
        const SDL_JoystickID id = SDL_JoystickInstanceID(handle);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
        }
    }

    // The channel words of one step's frame.
    std::vector<int> channels()
    {
        sim.run(20);
        unsigned char frame[136] = {};
        // The block starts at offset 5 with a byte count, then words of two bytes, low byte first.
        // For 24 words the count is 48 and end is 54.
        const int end = sim.addPPM(frame, 5);
        std::vector<int> words;
        for (int at = 6; at + 1 < end; at += 2)
            words.push_back(frame[at] | frame[at + 1] << 8);
        EXPECT_EQ(frame[5], 2 * words.size());
        EXPECT_EQ(end, 5 + 1 + 2 * static_cast<int>(words.size()));
        return words;
    }

    TempDataDir dir;
    DeviceSimulate sim;
    std::vector<SDL_Joystick*> handles_;
};

TEST_F(JoystickTest, NoJoystickGivesTwoNeutralWords)
{
    EXPECT_EQ(channels(), (std::vector<int>{12000, 12000}));
    EXPECT_FALSE(sim.joystick()->isOpen());
}

TEST_F(JoystickTest, AxesBecomeChannelWords)
{
    SDL_Joystick* stick = attach("Desk Stick", 2, 1);
    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    SDL_JoystickSetVirtualAxis(stick, 1, 32767);
    // This step's words are dropped, so the checks don't depend on the step in which the joystick
    // is first opened.
    channels();
    const std::vector<int> words = channels();
    ASSERT_EQ(words.size(), 24u);
    // 12000 is neutral and full travel is 4000 either way: -32768 * 4000 / 32767 truncates to
    // -4000, giving 8000.
    EXPECT_EQ(words[0], 8000);
    EXPECT_EQ(words[1], 16000);
    for (size_t i = 2; i < words.size(); ++i)
        EXPECT_EQ(words[i], 12000) << i;

    // The whole frame: 5 header bytes, the 49-byte block and the CRC.
    deviceSettings.reset(true);
    deviceSettings.detectionEnabled = 0;
    sim.run(20);
    int length = 0;
    const unsigned char* frame = sim.lastFrame(&length);
    ASSERT_EQ(length, 56);
    EXPECT_EQ(frame[2], 56);
    EXPECT_EQ(frame[5], 48);
    // Run over a frame that ends with its own CRC, the checksum comes out as 0.
    EXPECT_EQ(getCrc16Init(frame, 56, 0), 0);
    deviceSettings.reset(true);

    SDL_JoystickSetVirtualAxis(stick, 0, 16384);
    SDL_JoystickSetVirtualAxis(stick, 1, -1);
    const std::vector<int> moved = channels();
    // 65536000 / 32767 truncates to 2000, so the word is 14000; for -1 the division gives 0 and
    // the word stays neutral.
    EXPECT_EQ(moved[0], 12000 + 16384 * 4000 / 32767);
    EXPECT_EQ(moved[1], 12000);
}

TEST_F(JoystickTest, OnlyTheFirstTwentyFourAxesCount)
{
    SDL_Joystick* stick = attach("Wide", 30, 2);
    // The six surplus axes sit at the opposite end, so one that slipped into the block would show
    // as 8000.
    for (int axis = 0; axis < 30; ++axis)
        SDL_JoystickSetVirtualAxis(stick, axis, axis < 24 ? 32767 : -32768);
    channels();
    EXPECT_EQ(channels(), std::vector<int>(24, 16000));
}

TEST_F(JoystickTest, JoystickWithoutAxesStillSendsTheFullBlock)
{
    attach("Buttons Only", 0, 3);
    // An open joystick fixes the block at 24 words; the two-word block is for no joystick at all.
    EXPECT_EQ(channels(), std::vector<int>(24, 12000));
    EXPECT_TRUE(sim.joystick()->isOpen());
}

TEST_F(JoystickTest, BrandNameWinsOverAnyOther)
{
    attach("Generic Pad", 2, 4);
    attach("vela Sticks", 4, 5);
    channels();
    EXPECT_EQ(sim.joystick()->current().name, "vela Sticks");
    EXPECT_EQ(sim.joystick()->joysticks().size(), 2);
}

TEST_F(JoystickTest, UnpluggedJoystickFallsBackAndReturns)
{
    SDL_Joystick* stick = attach("Generic Pad", 2, 6);
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    channels();
    ASSERT_EQ(channels()[0], 16000);
    const QString guid = sim.joystick()->current().guid;
    EXPECT_EQ(guid.size(), 32);

    detach(stick);
    // The very first step after the detach must be neutral, and a second one must stay so.
    EXPECT_EQ(channels(), (std::vector<int>{12000, 12000}));
    EXPECT_FALSE(sim.joystick()->isOpen());
    EXPECT_EQ(channels(), (std::vector<int>{12000, 12000}));

    attach("Generic Pad", 2, 6);
    EXPECT_EQ(channels().size(), 24u);
    // The new device has another instance ID, but the same name and IDs yield the same GUID.
    EXPECT_EQ(sim.joystick()->current().guid, guid);
}

TEST_F(JoystickTest, ScanKeepsOnlyTheCurrentJoystickOpen)
{
    attach("One", 1, 7);
    attach("Two", 1, 8);
    SDLJoystick reader;
    reader.scan();
    EXPECT_FALSE(reader.isOpen());
    reader.setJoystick(reader.joysticks().at(1).guid);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.current().name, "Two");
    // The open handle belongs to current(); the list entries hold none, not even the one it was
    // chosen from.
    for (const Joystick& joystick : reader.joysticks())
        EXPECT_EQ(joystick.handle, nullptr);
    reader.setJoystick("0000");
    EXPECT_FALSE(reader.isOpen());
}

// Two joysticks of one make share a GUID: a scan makes the last of them with the chosen GUID
// current, while choosing a GUID takes the first.
TEST_F(JoystickTest, ScanMakesTheLastJoystickOfTheChosenGuidCurrent)
{
    SDL_Joystick* first = attach("Twin Pad", 1, 9);
    SDL_Joystick* second = attach("Twin Pad", 1, 9);
    SDL_JoystickSetVirtualAxis(first, 0, -1000);
    SDL_JoystickSetVirtualAxis(second, 0, 2000);
    SDLJoystick reader;
    reader.scan();
    ASSERT_EQ(reader.joysticks().size(), 2);
    const QString guid = reader.joysticks().at(0).guid;
    ASSERT_EQ(reader.joysticks().at(1).guid, guid);

    reader.setJoystick(guid);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.current().index, 0);
    EXPECT_EQ(reader.current().axisValues[0], -1000);

    reader.scan();
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.current().index, 1);
    EXPECT_EQ(reader.current().axisValues[0], 2000);
    for (const Joystick& joystick : reader.joysticks())
        EXPECT_EQ(joystick.handle, nullptr);
    // What is read is the second twin: moving the first changes nothing.
    SDL_JoystickSetVirtualAxis(first, 0, 3000);
    // Were the first twin still read, this would bring 3000.
    reader.processEvent();
    EXPECT_EQ(reader.current().axisValues[0], 2000);
}

} // namespace
