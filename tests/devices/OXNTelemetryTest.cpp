/*
 * Feeds hand-built servo packets to the OXN telemetry decoder and compares its return codes, its
 * parameter list and the status message with what is expected. A test writes a JSON description to
 * the temporary data directory, picks a discovery state or a target servo, and then steps the
 * decoder; the description is read when a packet needs it. The language, the device list, the
 * status message and the decoder that the model steps are global, so the fixture and the tests put
 * them into a known state themselves. Two tests go through the model's own step instead of the
 * fixture's decoder.
 */
#include "base/FileWork.h"
#include "devices/DeviceStruct.h"
#include "devices/OXNTelemetry.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "tests/support/TempDataDir.h"
#include "ui/Form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Its four bytes all differ, so an id read in the wrong byte order would not match.
constexpr uint32_t cSERVO = 0x01020304;

// A servo packet: device id, pin, protocol, status bits and the value area.
Bytes packet(uint8_t pin, uint8_t protocol, uint8_t status, Bytes area = {}, uint32_t id = cSERVO)
{
    // The id goes low byte first, so 0x01020304 becomes 04 03 02 01. With pin, protocol and status
    // the header is 7 bytes long, and the value area starts at index 7.
    Bytes out = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24), pin, protocol, status};
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

// Five bytes, ending after the pin: there is no protocol and no status. The tests use a run of
// these to raise the disconnect alarm.
Bytes shortPacket(uint8_t pin, uint32_t id = cSERVO)
{
    return {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24), pin};
}

// Three values at 0 (2 bytes, one decimal), 2 (1 byte) and 3 (4 bytes); statuses 7 (with the value
// at 0) and 0 (with a sound file).
const char* const cSERVO_FILE = R"([
  {"Type": "Lang", "Data": ["de", "en"]},
  {"Type": "Telem", "Protocol": 3, "Lang": "de", "Name": "Stellmotor",
   "Data": [{"addr": 0, "size": 2, "label": "Spannung", "unit": "V"}]},
  {"Type": "Telem", "Protocol": 3, "Lang": "en", "Name": "Servo X",
   "Data": [{"addr": 0, "size": 2, "decimals": 1, "label": "Voltage", "unit": "V"},
            {"addr": 2, "size": 1, "label": "Temperature", "unit": "C"},
            {"addr": 3, "size": 4, "label": "Cycles", "unit": ""}]},
  {"Type": "Status", "Protocol": 3, "Lang": "en",
   "Data": [{"bit": 7, "label": "Overload", "file": "", "meaning": 5, "valueaddr": 0},
            {"bit": 0, "label": "Hot", "file": "hot.wav", "meaning": 3}]}
])";

class OXNTelemetryTest : public ::testing::Test
{
protected:
    // The description file is read at once on the test's thread, so that a load sees the file as
    // the test just wrote it.
    void SetUp() override
    {
        FileWork::setInline(true);
        std::strcpy(config.language, "en");
        // The device list and the status message outlive a test, so what an earlier one left there
        // would show up in this one's expectations.
        deviceSettings.reset(true);
        Form::setStatusMessage("", 0);
    }
    void TearDown() override
    {
        deviceSettings.reset(true);
        // The counter has to be back at zero after every test. It is read after the reset, so a
        // change made by the reset counts as well.
        EXPECT_EQ(modelEditing, 0);
        FileWork::setInline(false);
    }

    void writeFile(const std::string& text) const { dir.write("Devices/TELEM.jsn", text); }
    // Runs one decoder step of dt milliseconds and returns its code: 0 when the packet was handled
    // or passed over, 19 when the description was not usable. An empty packet stands for a step in
    // which nothing arrived. The length is passed as one byte, so a packet may have 255 bytes at
    // most.
    int feed(const Bytes& bytes, unsigned short dt = 20)
    {
        return decoder.updateBuffer(bytes.data(), static_cast<unsigned char>(bytes.size()), dt);
    }
    // Steps of 20 ms without a packet.
    void idle(int ms)
    {
        // A part step counts as a whole one: idle(100) makes five steps, and idle(90) would make
        // five too.
        for (int t = 0; t < ms; t += 20)
            feed({});
    }
    // Keeps the decoder's own order, so a comparison with this list checks the sorting as well as
    // the content.
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < decoder.getParamCount(); ++i)
            out.push_back(decoder.getParam(i)->label);
        return out;
    }
    // Searches with a probe entry that carries only servo, pin and address. A negative index means
    // the entry is not there and becomes a null pointer.
    const OXNParam* entryAt(uint8_t address, uint8_t pin = 1) const
    {
        const int i = decoder.findServoParam(OXNParam(cSERVO, pin, address));
        return i < 0 ? nullptr : decoder.getParam(static_cast<unsigned>(i));
    }
    static std::string status() { return Form::getStatusMessage(); }

    // Declared ahead of the decoder, so the directory exists before the decoder is built and is
    // removed only after the decoder is gone.
    TempDataDir dir;
    OXNTelemetry decoder;
};

// Five packets leave two entries: pin 1 reports twice but is listed once, and pin 2 is listed only
// when it reports with a described protocol.
TEST_F(OXNTelemetryTest, ListingRegistersEachDescribedServoOnce)
{
    writeFile(cSERVO_FILE);
    decoder.setDiscoveryState(OXN_LIST);
    EXPECT_EQ(feed(packet(1, 3, 0)), 0) << "a packet of exactly 7 bytes";
    // The same servo again, now with value bytes. Listing takes neither a second entry nor the
    // values, as the count of 2 below shows.
    EXPECT_EQ(feed(packet(1, 3, 0, {1, 2, 3})), 0);
    EXPECT_EQ(feed(packet(2, 9, 0)), 0) << "protocol 9 is not described";
    EXPECT_EQ(feed(packet(2, 3, 0), 20), 0);
    EXPECT_EQ(feed({1, 2, 3}), 0) << "too short to carry a header";

    ASSERT_EQ(decoder.getParamCount(), 2u);
    for (uint8_t pin : {1, 2}) {
        const OXNParam* own = entryAt(OXNParam::cOWN_ENTRY, pin);
        ASSERT_NE(own, nullptr);
        // Number 0 belongs to the servo itself; its values are numbered from 1.
        EXPECT_EQ(own->entry, 0);
        EXPECT_EQ(own->protocol, 3);
        EXPECT_STREQ(own->label, "Servo X");
    }
}

// While learning, a packet must match both the id and the pin given to discoverDevice before
// anything enters the list.
TEST_F(OXNTelemetryTest, LearningDecodesTheTargetServoOnly)
{
    writeFile(cSERVO_FILE);
    decoder.discoverDevice(cSERVO, 1);
    EXPECT_EQ(feed(packet(2, 3, 0, {0x10, 0x00})), 0) << "another servo: decoded only";
    EXPECT_EQ(decoder.getParamCount(), 0u);
    // Values are read low byte first: 7B 00 at address 0 is 123, FE at address 2 is -2, and 01 00
    // 01 00 at address 3 is 0x00010001.
    EXPECT_EQ(feed(packet(1, 3, 0, {0x7B, 0x00, 0xFE, 0x01, 0x00, 0x01, 0x00})), 0);

    EXPECT_EQ(labels(), (std::vector<std::string>{"Servo X", "Voltage", "Temperature", "Cycles"}))
        << "the servo's own entry stays ahead of its values";
    EXPECT_EQ(entryAt(0)->getValue(), 123);
    // The value stays the raw integer and the decimals are kept beside it, so 123 with one decimal
    // stands for 12.3.
    EXPECT_EQ(entryAt(0)->decimals, 1);
    EXPECT_EQ(entryAt(0)->entry, 1);
    EXPECT_EQ(entryAt(2)->getValue(), -2) << "one byte reads signed";
    EXPECT_EQ(entryAt(3)->getValue(), 0x00010001);
    // The number follows the order in the section and not the address: the third value sits at
    // address 3 only by chance, while the first sits at address 0 and has number 1.
    EXPECT_EQ(entryAt(3)->entry, 3);

    // Going back to normal operation drops the learned list together with the target, so entries
    // that are still needed must be read before this call.
    decoder.setDiscoveryState(OXN_NORMAL);
    EXPECT_EQ(decoder.getParamCount(), 0u);
    EXPECT_EQ(decoder.targetDeviceId, 0u);
}

TEST_F(OXNTelemetryTest, LanguageChoosesTheSections)
{
    struct Case
    {
        const char* settings;
        const char* codes;
        const char* chosen;
        const char* name;
    };
    // The match ignores case. A language that the list does not offer falls back to the first
    // string in the list: "fr" gives "de" in the third case. In the last case the number is passed
    // over and "english" is cut to its first two letters, which gives "en".
    const Case cases[] = {
        {"en", R"(["de", "en"])", "en", "Servo X"},
        {"EN", R"(["de", "en"])", "en", "Servo X"},
        {"fr", R"(["de", "en"])", "de", "Stellmotor"},
        {"fr", R"([5, "english", "de"])", "en", "Servo X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " " + c.codes);
        std::strcpy(config.language, c.settings);
        std::string file = cSERVO_FILE;
        // The text searched for is exactly 12 characters long, so only the language list is
        // exchanged and the sections after it stay as they were.
        file.replace(file.find(R"(["de", "en"])"), 12, c.codes);
        writeFile(file);
        // A new decoder for each case, so no language or section chosen in the case before can
        // decide this one.
        OXNTelemetry fresh;
        fresh.discoverDevice(cSERVO, 1);
        const Bytes p = packet(1, 3, 0, {0, 0});
        EXPECT_EQ(fresh.updateBuffer(p.data(), static_cast<unsigned char>(p.size()), 20), 0);
        EXPECT_STREQ(fresh.language, c.chosen);
        ASSERT_NE(fresh.getParam(0), nullptr);
        EXPECT_STREQ(fresh.getParam(0)->label, c.name);
    }
}

TEST_F(OXNTelemetryTest, SectionRulesAndResults)
{
    // The expected labels matter in the failing cases too: code 19 does not imply an empty list,
    // because entries taken before the bad element remain.
    struct Case
    {
        const char* name;
        const char* sections;
        int result;
        std::vector<std::string> labels;
    };
    // In the bad element case A is stored, size 5 ends the reading with 19, and C is never
    // reached. Names and labels are cut to 14 characters, whereas a sound file name of 15 is
    // refused. None of the Telem and Status sections has a language, and they apply all the same.
    const Case cases[] = {
        {"two values at one address: the second is dropped",
         R"({"Type": "Telem", "Protocol": 3, "Name": "S", "Data": [
             {"addr": 0, "size": 1, "label": "A", "unit": ""}, {"addr": 0, "size": 2, "label": "B", "unit": ""}]})",
         0, {"S", "A"}},
        {"a protocol list", R"({"Type": "telem", "Protocol": [1, 3], "Name": "S", "Data": [
             {"addr": 0, "size": 1, "label": "A", "unit": ""}]})", 0, {"S", "A"}},
        {"a protocol list without it", R"({"Type": "Telem", "Protocol": [1, 2], "Name": "S", "Data": []})", 0, {}},
        {"no protocol", R"({"Type": "Telem", "Name": "S", "Data": []})", 19, {}},
        {"no data", R"({"Type": "Telem", "Protocol": 3, "Name": "S"})", 19, {}},
        {"a bad element keeps the ones before", R"({"Type": "Telem", "Protocol": 3, "Name": "S", "Data": [
             {"addr": 1, "size": 1, "label": "A", "unit": ""}, {"addr": 2, "size": 5, "label": "B", "unit": ""},
             {"addr": 3, "size": 1, "label": "C", "unit": ""}]})", 19, {"S", "A"}},
        {"an element that is no object", R"({"Type": "Telem", "Protocol": 3, "Name": "S", "Data": [7]})", 19, {"S"}},
        {"labels and units cut", R"({"Type": "Telem", "Protocol": 3, "Name": "A servo name too long", "Data": [
             {"addr": 0, "size": 1, "label": "Fifteen bytes!!", "unit": "volts"}]})", 0,
         {"A servo name t", "Fifteen bytes!"}},
        {"a language list without a string", R"({"Type": "Lang", "Data": [1, 2]})", 19, {}},
        {"a language list missing", R"({"Type": "Lang"})", 19, {}},
        {"a status file name of 15 bytes", R"({"Type": "Status", "Protocol": 3, "Data": [
             {"bit": 1, "label": "L", "file": "fifteen_bytes.w", "meaning": 1}]})", 19, {}},
        {"a status bit out of range", R"({"Type": "Status", "Protocol": 3, "Data": [
             {"bit": 8, "label": "L", "file": "", "meaning": 1}]})", 19, {}},
        {"other types are dropped", R"({"Type": "Other", "Data": 5}, {"no": "type"})", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(std::string("[") + c.sections + "]");
        // The decoder is kept from case to case, so this call has to clear the list of the case
        // before, and the next packet has to read the rewritten file.
        decoder.discoverDevice(cSERVO, 1);
        // The packet has no value bytes at all, yet the described values are expected in the list:
        // entries come from the description and not from the data received.
        EXPECT_EQ(feed(packet(1, 3, 0)), c.result);
        EXPECT_EQ(labels(), c.labels);
    }
}

// A failed load must not be remembered as done, otherwise the second packet would return 0. That
// holds for a file that does not exist and for one whose JSON stops in the middle of an array.
TEST_F(OXNTelemetryTest, MissingOrBrokenFileFailsAtEveryAttempt)
{
    decoder.setDiscoveryState(OXN_LIST);
    EXPECT_EQ(feed(packet(1, 3, 0)), 19);
    EXPECT_EQ(feed(packet(1, 3, 0)), 19);
    writeFile(R"([{"Type": "Telem", "Protocol": 3, "Name": "S", "Data": [)");
    EXPECT_EQ(feed(packet(1, 3, 0)), 19);
    EXPECT_EQ(feed(packet(1, 3, 0)), 19);

    decoder.setDiscoveryState(OXN_NORMAL);
    // Status bit 0 is set, which starts a scan, and the scan needs the description of that bit.
    EXPECT_EQ(feed(packet(1, 3, 0x01)), 19) << "a status scan loads the file too";
    idle(100);
    EXPECT_EQ(feed(packet(1, 3, 0x01)), 19);
}

// Status 0x81 sets bits 7 and 0. Each announcement holds back the next for 4000 ms, and the scan
// remembers between packets how far down it has come.
TEST_F(OXNTelemetryTest, StatusBitsAreAnnouncedFromBitSevenDownEveryFourSeconds)
{
    writeFile(cSERVO_FILE);
    deviceSettings.addDevice(cSERVO, 0, 0x20, 0, 0, 1, 0, "Elevator", 1, 0, 0);
    // 7B 00 is 123, and the value at address 0 has one decimal and the unit V, so the message
    // shows 12.3V.
    const Bytes withBits = packet(1, 3, 0x81, {0x7B, 0x00});
    EXPECT_EQ(feed(withBits), 0);
    EXPECT_EQ(status(), "Overload, 12.3V\nElevator - Pin 1");
    EXPECT_EQ(messageClass, 5);

    Form::setStatusMessage("", 0);
    // Runs 199 steps, which is 3980 ms after the announcement. The single feed after the check
    // completes the 4000 ms and lets bit 0 through.
    for (int t = 20; t < 4000; t += 20)
        feed(withBits);
    EXPECT_EQ(status(), "") << "the hold keeps the next one back";
    feed(withBits);
    EXPECT_EQ(status(), "Hot\nElevator - Pin 1");
    // The described meaning is 3, but a status that names a sound file sets class 0. Overload has
    // an empty file name and passes its meaning 5 on.
    EXPECT_EQ(messageClass, 0) << "a status with a sound file";
    EXPECT_EQ(decoder.statusCursor, OXNTelemetry::cNO_SCAN);

    Form::setStatusMessage("", 0);
    // 200 steps without a packet let the hold of the last message run out. The new value 0x0010 is
    // 16 and shows as 1.6V.
    idle(4000);
    feed(packet(1, 3, 0x80, {0x10, 0x00}));
    EXPECT_EQ(status(), "Overload, 1.6V\nElevator - Pin 1") << "a new scan starts at bit 7";
}

// A status bit that nothing describes must end the scan within the same step and without a hold,
// so that the packet from pin 2 is announced at once.
TEST_F(OXNTelemetryTest, ScanWithoutDescribedStatusesEndsAndLaterPacketsStartAgain)
{
    writeFile(R"([{"Type": "Status", "Protocol": 4, "Data": [{"bit": 2, "label": "Stall", "file": "", "meaning": 1}]}])");
    EXPECT_EQ(feed(packet(1, 3, 0x04)), 0);
    EXPECT_EQ(decoder.statusCursor, OXNTelemetry::cNO_SCAN);
    EXPECT_EQ(feed(packet(2, 4, 0x04)), 0);
    EXPECT_EQ(status(), "Stall\nPin 2") << "an unknown device shows the pin only";
}

// A short packet arrives every 100 ms, at each fifth step, for 12 s. With the first alarm due by
// 3400 ms there is ample time for a second one after the 4 s hold.
TEST_F(OXNTelemetryTest, ShortPacketsRaiseTheDisconnectAlarm)
{
    deviceSettings.addDevice(cSERVO, 0, 0x20, 0, 0, 1, 0, "Rudder", 1, 0, 0);
    std::vector<int> alarms;
    for (int t = 20; t <= 12000; t += 20) {
        if (t % 100 == 0)
            feed(shortPacket(3));
        else
            feed({});
        if (status() == "Device disconnected\nRudder - Pin 3") {
            alarms.push_back(t);
            // Clearing the text makes the next match a new alarm; a message left standing would be
            // recorded again at every step.
            Form::setStatusMessage("", 0);
        }
    }
    ASSERT_GE(alarms.size(), 2u);
    EXPECT_GE(alarms[0], 2800);
    EXPECT_LE(alarms[0], 3400);
    for (size_t i = 1; i < alarms.size(); ++i)
        EXPECT_GE(alarms[i] - alarms[i - 1], 4000);
}

// Covers addresses that do not fit and a value that reaches past the received bytes. Address 256
// cut to one byte would be 0 and collide with A, and address 255 must not touch the servo's own
// entry.
TEST_F(OXNTelemetryTest, DecodingStaysInsideTheValueArea)
{
    writeFile(R"([{"Type": "Telem", "Protocol": 3, "Name": "S", "Data": [
        {"addr": 256, "size": 1, "label": "Wraps", "unit": ""},
        {"addr": 0, "size": 2, "label": "A", "unit": ""},
        {"addr": 255, "size": 1, "label": "Own?", "unit": ""},
        {"addr": 2, "size": 4, "label": "B", "unit": ""}]}])");
    decoder.discoverDevice(cSERVO, 1);
    // Value area of 4 bytes: B at 2 needs 4, so its last 2 would be the sentinel.
    Bytes bytes = packet(1, 3, 0, {0x05, 0x00, 0x01, 0x02, 0xEE, 0xEE});
    // The length leaves out the two EE bytes, which are still valid memory, so reading too far
    // would show up as a wrong value. B needs bytes 2 to 5 but the area ends after byte 3, so B
    // stays 0.
    EXPECT_EQ(decoder.updateBuffer(bytes.data(), static_cast<unsigned char>(bytes.size() - 2), 20), 0);
    EXPECT_EQ(labels(), (std::vector<std::string>{"S", "A", "B"})) << "addresses of 255 and more are passed over";
    EXPECT_EQ(entryAt(0)->getValue(), 5);
    EXPECT_EQ(entryAt(2)->value, 0) << "read past the area";
    EXPECT_EQ(std::string(entryAt(OXNParam::cOWN_ENTRY)->label), "S");

    // Index 7 skips the header, and with 6 bytes B fits: 01 02 EE EE, low byte first, is
    // 0xEEEE0201.
    EXPECT_TRUE(decoder.updateValues(bytes.data() + 7, 6));
    EXPECT_EQ(entryAt(2)->value, static_cast<int32_t>(0xEEEE0201u)) << "and read when the area holds it";
}

// No packet is fed here: while the global decoder is listing, the model's step brings its own test
// packets, and 60 steps cover 1200 ms of them.
TEST_F(OXNTelemetryTest, TheModelsBuiltInPacketsListTheirServoOnBothPins)
{
    writeFile(R"([{"Type": "Telem", "Protocol": 1, "Name": "Test servo", "Data": [
        {"addr": 0, "size": 2, "label": "A", "unit": ""}]}])");
    oxntelemetrydb.setDiscoveryState(OXN_LIST);
    for (int i = 0; i < 60; ++i)
        config.model.checkOXNTelemetry(20);
    // The pins are copied out first, because the return to normal operation empties the list. That
    // return is needed, as the decoder is global and would go on listing in later tests.
    std::vector<int> pins;
    for (unsigned i = 0; i < oxntelemetrydb.getParamCount(); ++i) {
        const OXNParam* entry = oxntelemetrydb.getParam(i);
        EXPECT_EQ(entry->deviceId, 0x44332211u);
        EXPECT_EQ(entry->address, OXNParam::cOWN_ENTRY);
        pins.push_back(entry->pin);
    }
    oxntelemetrydb.setDiscoveryState(OXN_NORMAL);
    EXPECT_EQ(pins, (std::vector<int>{1, 2}));
}

// The area has a byte for address 1, but nothing is described at address 0. If a repeated load
// added to the statuses instead of replacing them, 20 packets would leave 20 of them.
TEST_F(OXNTelemetryTest, StatusLoadsDoNotPileUpWhileLearning)
{
    writeFile(R"([{"Type": "Telem", "Protocol": 3, "Name": "S", "Data": [{"addr": 1, "size": 1, "label": "A", "unit": ""}]},
                  {"Type": "Status", "Protocol": 3, "Data": [{"bit": 0, "label": "L", "file": "", "meaning": 1}]}])");
    decoder.discoverDevice(cSERVO, 1);
    for (int i = 0; i < 20; ++i)
        feed(packet(1, 3, 0, {0, 0}));
    EXPECT_EQ(decoder.getStatusCount(), 1u) << "no value at 0, so every packet loads again";
    EXPECT_EQ(decoder.getParamCount(), 2u);
}

TEST_F(OXNTelemetryTest, QuietStepsKeepTheDecoderAndItsMessagesAsTheFullStep)
{
    // The model's own step: short packets that raise the disconnect alarm and its hold, a status
    // packet, a spell of listing (with the built-in test packets) and long rests between.
    writeFile(cSERVO_FILE);
    deviceSettings.addDevice(cSERVO, 0, 0x20, 0, 0, 1, 0, "Rudder", 1, 0, 0);
    // What one step leaves behind in the decoder, the receive buffer and the message. A field
    // added here must also enter the comparison below, or a difference in it goes unnoticed.
    struct Snapshot
    {
        int shortTime, score, hold, cursor, params, buffer;
        uint32_t device;
        std::string status;
        bool operator==(const Snapshot& o) const
        {
            return shortTime == o.shortTime && score == o.score && hold == o.hold && cursor == o.cursor &&
                   params == o.params && buffer == o.buffer && device == o.device && status == o.status;
        }
    };
    // Puts a packet where the model's step looks for a reply and marks the buffer as answered.
    // Nothing checks the length, so the bytes have to fit the buffer.
    auto arrive = [](const Bytes& bytes) {
        DeviceRequest& buffer = deviceSettings.oxnBuffer;
        std::memcpy(buffer.packet, bytes.data(), bytes.size());
        buffer.length = static_cast<uint8_t>(bytes.size());
        buffer.state = DeviceRequest::REPLIED;
    };
    // A multiple of the built-in packets' period, so both runs start at the same phase.
    constexpr int cSTEPS = 3000;
    // Plays the same script with the quiet checks on or off and records every step. The last
    // packet comes at step 2000, and the 1000 steps after it are 20 s, far longer than the 4 s
    // between messages, so the first run does not reach into the second.
    auto record = [&](bool quietOn) {
        Config::setQuietChecks(quietOn);
        oxntelemetrydb.setDiscoveryState(OXN_NORMAL);
        oxntelemetrydb.shortPacketTime = 0;
        oxntelemetrydb.disconnectScore = 0;
        deviceSettings.oxnBuffer.state = DeviceRequest::FREE;
        Form::setStatusMessage("", 0);
        std::vector<Snapshot> steps;
        for (int i = 0; i < cSTEPS; ++i) {
            // Eight seconds with a short packet every 100 ms, long enough for the disconnect
            // alarm.
            if (i < 400 && i % 5 == 0)
                arrive(shortPacket(3));
            // About 12 s after the last short packet, so the alarm's hold no longer keeps the
            // status back.
            if (i == 1000 || i == 1001)
                arrive(packet(1, 3, 0x81, {0x7B, 0x00}));
            if (i == 1500)
                oxntelemetrydb.setDiscoveryState(OXN_LIST);
            if (i == 1700)
                oxntelemetrydb.setDiscoveryState(OXN_NORMAL);
            // One packet after 300 steps of rest shows whether a quiet step still notices an
            // arrival at once.
            if (i == 2000)
                arrive(shortPacket(3));
            // The step runs after the arrival and before the snapshot, so entry i shows the effect
            // of what came in at step i.
            config.model.checkOXNTelemetry(20);
            steps.push_back({oxntelemetrydb.shortPacketTime, oxntelemetrydb.disconnectScore, oxntelemetrydb.alarmHold,
                             oxntelemetrydb.statusCursor, static_cast<int>(oxntelemetrydb.getParamCount()),
                             deviceSettings.oxnBuffer.state, oxntelemetrydb.lastDeviceId, status()});
        }
        oxntelemetrydb.setDiscoveryState(OXN_NORMAL);
        Config::setQuietChecks(true);
        return steps;
    };
    const std::vector<Snapshot> quietRun = record(true);
    const std::vector<Snapshot> fullRun = record(false);
    // Two runs in which nothing happened would be equal as well, so the alarm and the status
    // message must be seen to have occurred.
    bool disconnected = false;
    for (const Snapshot& s : quietRun)
        disconnected = disconnected || s.status == "Device disconnected\nRudder - Pin 3";
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(quietRun[1001].status, "Overload, 12.3V\nRudder - Pin 1");
    ASSERT_EQ(quietRun.size(), fullRun.size());
    // Stops at the first step that differs, since later steps would mostly repeat the same
    // difference.
    for (size_t i = 0; i < quietRun.size(); ++i)
        ASSERT_TRUE(quietRun[i] == fullRun[i])
            << "step " << i << ": short " << quietRun[i].shortTime << " / " << fullRun[i].shortTime << ", score "
            << quietRun[i].score << " / " << fullRun[i].score << ", hold " << quietRun[i].hold << " / "
            << fullRun[i].hold << ", \"" << quietRun[i].status << "\" / \"" << fullRun[i].status << "\"";
}

} // namespace
