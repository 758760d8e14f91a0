/*
 * Feeds byte frames to the telemetry parser and checks what they leave in the model's store, the
 * alarm bytes and the status message. Text frames describe a parameter and create its item; data
 * frames only fill items that are already described, so most tests send them in that order.
 * Message, alarm and servo answer frames have tests of their own. BadFrames sends cut or
 * inconsistent frames inside a guarded buffer to show that the parser stays within the given
 * length.
 */
#include "devices/DeviceStruct.h"
#include "tests/model/telemetry/TelemetryTestSupport.h"
#include "tests/support/FakeClock.h"
#include "ui/Form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

extern uint32_t messageTimeout;

namespace {

// One row of the decoding table: the value bytes as they appear in a frame, the type they are sent
// with, and the number and decimals the item must hold afterwards.
struct ValueCase {
    const char* name;
    Bytes value;
    uint8_t type;
    int expected;
    uint8_t decimals;
};

TEST_F(TelemetryTest, EachValueTypeDecodes)
{
    const ValueCase cases[] = {
        {"type 0 negative", {0xA5}, 0, -27, 1},
        {"type 0 positive", {0x25}, 0, 5, 1},
        {"type 1 negative", {0xFB, 0xBF}, 1, -5, 1},
        {"type 1 positive", {0x39, 0x50}, 1, 0x1039, 2},
        {"type 2 carries no value", {0x12, 0x34}, 2, 0, 0},
        {"type 4 negative", {0xFB, 0xFF, 0xDF}, 4, -5, 2},
        {"type 5 date", {24, 6, 0x2F}, 5, 0x0F0618, 1},
        {"type 8 negative", {0xFB, 0xFF, 0xFF, 0xFF}, 8, -5, 3},
        {"type 9 coordinate", {0x78, 0x56, 0x34, 0x52}, 9, 0x12345678, 2},
        {"type 12 whole word", {0x60, 0x79, 0xFE, 0xFF, 0x40}, 12, -100000, 2},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from an empty store, a valid item can only come from this case's frame.
        model().telemetry.clear();
        feed(textFrame(PLAIN_SENSOR, 3, "Volt", "V"));
        feed(textFrame(PLAIN_SENSOR, 20, "Far", "A"));

        // In the short form one byte holds the parameter in its high four bits and the type in the
        // low four: 0x30 | type addresses parameter 3.
        Bytes nibble = {static_cast<uint8_t>(0x30 | c.type)};
        nibble.insert(nibble.end(), c.value.begin(), c.value.end());
        // Parameter 20 does not fit in four bits, so the high half stays 0 and the number follows
        // in a byte of its own.
        Bytes extended = {c.type, 20};
        extended.insert(extended.end(), c.value.begin(), c.value.end());
        Bytes payload = nibble;
        payload.insert(payload.end(), extended.begin(), extended.end());
        // Both forms travel in one frame, so parameter 20 is found only if the parser takes the
        // right number of value bytes for parameter 3. This also covers type 2, whose bytes give
        // no value but must be stepped over.
        feed(sensorFrame(PLAIN_SENSOR, DATA_FRAME, payload));

        for (uint8_t param : {3, 20}) {
            const Telemetry* t = item(PLAIN_SENSOR, param);
            ASSERT_NE(t, nullptr);
            // The cast makes a failure print the parameter as a number and not as a character.
            EXPECT_TRUE(t->isValid()) << int(param);
            EXPECT_EQ(t->value, c.expected) << int(param);
            EXPECT_EQ(t->decimals, c.decimals) << int(param);
            EXPECT_EQ(t->dataType, c.type) << int(param);
        }
    }
}

TEST_F(TelemetryTest, TextFrameCreatesOneItemAndValuesNeedADescription)
{
    feed(textFrame(PLAIN_SENSOR, 3, "Voltage", "V"));
    ASSERT_EQ(model().telemetry.count(), 1u);
    const Telemetry* t = item(PLAIN_SENSOR, 3);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->label, "Voltage");
    EXPECT_STREQ(t->unit, "V");
    // A description alone gives no value; the item becomes valid with its first data frame.
    EXPECT_FALSE(t->isValid());
    EXPECT_EQ(t->flags, Telemetry::FLAG_LOGGED);

    // Carries 7 for parameter 3 and 9 for parameter 4. The second has no description and is
    // dropped without creating an item.
    feed(sensorFrame(PLAIN_SENSOR, DATA_FRAME, {0x30, 0x07, 0x40, 0x09}));
    EXPECT_EQ(item(PLAIN_SENSOR, 3)->value, 7);
    EXPECT_EQ(item(PLAIN_SENSOR, 4), nullptr);
    EXPECT_EQ(model().telemetry.count(), 1u);

    // The same description again changes nothing.
    feed(textFrame(PLAIN_SENSOR, 3, "Voltage", "V"));
    EXPECT_EQ(model().telemetry.count(), 1u);
    EXPECT_EQ(item(PLAIN_SENSOR, 3)->value, 7);
}

TEST_F(TelemetryTest, MinimumAndMaximumFollowOneMoreDecimal)
{
    // The literal is split because C is a hexadecimal digit and would otherwise become part of the
    // \xDF escape.
    feed(textFrame(PLAIN_SENSOR, 1, "Temp", "\xDF" "C"));
    feed(sensorFrame(PLAIN_SENSOR, DATA_FRAME, {0x10, 0x07}));
    feed(sensorFrame(PLAIN_SENSOR, DATA_FRAME, {0x10, 0x04}));
    feed(sensorFrame(PLAIN_SENSOR, DATA_FRAME, {0x10, 0x25}));
    const Telemetry* t = item(PLAIN_SENSOR, 1);
    EXPECT_EQ(t->value, 5);
    EXPECT_EQ(t->decimals, 1);
    // The third value is 0.5 and brings one decimal. The earlier maximum 7 is rescaled to 70, and
    // the earlier minimum 4, which would be 40, gives way to 5. firstValue keeps its unscaled 7.
    EXPECT_EQ(t->minimum, 5);
    EXPECT_EQ(t->maximum, 70);
    EXPECT_EQ(t->startValue, 5);
    EXPECT_EQ(t->firstValue, 7);
}

TEST_F(TelemetryTest, ChangedLabelRemovesTheWholeSensor)
{
    feed(textFrame(PLAIN_SENSOR, 0, "Probe", ""));
    feed(textFrame(PLAIN_SENSOR, 1, "Voltage", "V"));
    feed(textFrame(PLAIN_SENSOR, 2, "Current", "A"));
    feed(textFrame(OTHER_PLAIN_SENSOR, 1, "Speed", "m/s"));
    ASSERT_EQ(model().telemetry.count(), 4u);

    // Parameter 0 carries the sensor's own name; a different name neither replaces the stored one
    // nor removes anything.
    feed(textFrame(PLAIN_SENSOR, 0, "Renamed", ""));
    EXPECT_EQ(model().telemetry.count(), 4u);
    EXPECT_STREQ(item(PLAIN_SENSOR, 0)->label, "Probe");

    // A new label on one parameter drops all three items of this sensor and leaves the other
    // sensor alone. The frame itself adds nothing; the description is taken up when it arrives
    // again.
    feed(textFrame(PLAIN_SENSOR, 2, "Power", "W"));
    ASSERT_EQ(model().telemetry.count(), 1u);
    EXPECT_EQ(model().getTelemetry(0)->id, OTHER_PLAIN_SENSOR);

    feed(textFrame(PLAIN_SENSOR, 2, "Power", "W"));
    EXPECT_NE(item(PLAIN_SENSOR, 2), nullptr);

    // A label the user edited keeps the sensor and its settings.
    std::strcpy(item(PLAIN_SENSOR, 2)->label, "Motor");
    // The flag marks the label as the user's, so the comparison with the sent label no longer
    // removes the sensor. FLAG_TRIGGER stands for the settings that must survive.
    item(PLAIN_SENSOR, 2)->flags |= Telemetry::FLAG_USER_LABEL | Telemetry::FLAG_TRIGGER;
    feed(textFrame(PLAIN_SENSOR, 2, "Power", "W"));
    ASSERT_NE(item(PLAIN_SENSOR, 2), nullptr);
    EXPECT_STREQ(item(PLAIN_SENSOR, 2)->label, "Motor");
    EXPECT_NE(item(PLAIN_SENSOR, 2)->flags & Telemetry::FLAG_TRIGGER, 0);
}

TEST_F(TelemetryTest, PlainAndScrambledFramesReadTheSame)
{
    const Bytes plain = textFrame(SCRAMBLED_SENSOR, 1, "Height", "m");
    const Bytes scrambled = textFrame(SCRAMBLED_SENSOR, 1, "Height", "m", true);
    // The first eight bytes are the same in both forms; the scrambling starts behind them.
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 8, scrambled.begin()));
    EXPECT_NE(plain, scrambled);

    feed(plain);
    EXPECT_EQ(item(SCRAMBLED_SENSOR, 1), nullptr) << "a scrambled sensor's frame is always descrambled";

    feed(scrambled);
    const Telemetry* t = item(SCRAMBLED_SENSOR, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->label, "Height");
    // Data frames pass through the same descrambling as text frames: the item reads 1000 with one
    // decimal, which is 100.0.
    feed(sensorFrame(SCRAMBLED_SENSOR, DATA_FRAME, {0x11, 0xE8, 0x23}, true));
    EXPECT_EQ(item(SCRAMBLED_SENSOR, 1)->value, 1000);
    EXPECT_EQ(item(SCRAMBLED_SENSOR, 1)->decimals, 1);

    // 0xA4 in byte 4 is read as it stands.
    feed(textFrame(PLAIN_SENSOR, 1, "Clear", "m"));
    EXPECT_STREQ(item(PLAIN_SENSOR, 1)->label, "Clear");
}

TEST_F(TelemetryTest, DescramblerIsSymmetricAndKeepsTheHeader)
{
    Bytes data = {0x20, 0x11, 0x22, 0x33, 0x44, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes original = data;
    crypt_data(data.data(), static_cast<unsigned char>(data.size()));
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 6, data.begin()));
    EXPECT_NE(data, original);
    // Running the routine a second time restores the bytes, so the same call scrambles and
    // descrambles.
    crypt_data(data.data(), static_cast<unsigned char>(data.size()));
    EXPECT_EQ(data, original);
}

TEST_F(TelemetryTest, FullStoreDropsNewSensorsAndServoItems)
{
    for (uint32_t sensor = 0; sensor < 8; ++sensor) {
        for (uint8_t param = 0; param < 10; ++param)
            feed(textFrame(PLAIN_SENSOR + (sensor << 24), param, "P", "V"));
    }
    ASSERT_EQ(model().telemetry.count(), 80u);
    feed(textFrame(OTHER_PLAIN_SENSOR, 1, "New", "V"));
    EXPECT_EQ(item(OTHER_PLAIN_SENSOR, 1), nullptr);
    EXPECT_EQ(model().telemetry.count(), 80u);
    // The strict comparison shows that the store is sorted and holds no item twice.
    for (unsigned int i = 1; i < model().telemetry.count(); ++i)
        EXPECT_LT(model().telemetry[i - 1], model().telemetry[i]);

    OXNParam slot(0x44332211, 2, 0);
    // A servo item would join the combined list, but the 80 sensor items leave no room for it.
    model().setOXNTelemetryParam(0, slot);
    Vector<Telemetry> all;
    model().getTelemetryAll(all);
    EXPECT_EQ(all.count(), 80u);
}

TEST_F(TelemetryTest, AlarmFramesSetTheAlarmBytes)
{
    morseAlarm = 0;
    varioAlarm = 0;
    // A value other than 0 makes the reset by the vario frame below visible.
    varioAlarmTimeout = 77;
    feed({2, 0x01, '#', 'S'});
    EXPECT_EQ(morseAlarm, static_cast<uint32_t>('S'));
    EXPECT_EQ(varioAlarm, 0);
    feed({2, 0x01, 0x10, 'E'});
    EXPECT_EQ(varioAlarm, 'E');
    EXPECT_EQ(varioAlarmTimeout, 0);
    // The frame ends before its letter, so the earlier S must stay.
    feed({2, 0x01, '#'});
    EXPECT_EQ(morseAlarm, static_cast<uint32_t>('S'));
}

TEST_F(TelemetryTest, FramesAreIgnoredWhilePairingAndValuesWhileTheModeIsOff)
{
    model().optionFlags |= Model::OPTION_PAIRING_TX2;
    feed(textFrame(PLAIN_SENSOR, 1, "Volt", "V"));
    EXPECT_EQ(model().telemetry.count(), 0u);
    model().optionFlags &= static_cast<uint8_t>(~Model::OPTION_PAIRING_TX2);
    // Pairing on the 900 receiver blocks frames in the same way as the transmitter option above.
    model().receiverFlags |= Model::RECEIVER_PAIRING_900;
    feed(textFrame(PLAIN_SENSOR, 1, "Volt", "V"));
    EXPECT_EQ(model().telemetry.count(), 0u);
    model().receiverFlags = 0;

    config.logStatus = LOGGING_OFF;
    feed(textFrame(PLAIN_SENSOR, 1, "Volt", "V"));
    feed(sensorFrame(PLAIN_SENSOR, DATA_FRAME, {0x10, 0x07}));
    // With logging off the description is still stored; only the value is ignored.
    ASSERT_NE(item(PLAIN_SENSOR, 1), nullptr);
    EXPECT_FALSE(item(PLAIN_SENSOR, 1)->isValid());
}

TEST_F(TelemetryTest, MessageShowsTheDeviceNameForThreeSeconds)
{
    FakeClock clock;
    // The device list is global: it is emptied before the test for a known start, and again at the
    // end for the tests that follow.
    deviceSettings.reset(true);
    ASSERT_EQ(deviceSettings.addDevice(PLAIN_SENSOR, 0, 1, 0, 0, 0, 0, "Probe", 0, 0, 0), 0);

    feed(messageFrame(PLAIN_SENSOR, 9, 2, "Low fuel"));
    EXPECT_STREQ(Form::getStatusMessage(), "Probe: Low fuel");
    EXPECT_EQ(messageTimeout, Config::getTimestamp() + 3);
    unsigned char messageClass = 0;
    unsigned char type = 0;
    Form::getNewVoiceMessage(&messageClass, &type);
    EXPECT_EQ(messageClass, 2);
    EXPECT_EQ(type, 9);

    // This sensor is not in the device list, so no name is put in front. The text is cut after 17
    // bytes.
    feed(messageFrame(OTHER_PLAIN_SENSOR, 1, 1, "Seventeen bytes!!and more"));
    EXPECT_STREQ(Form::getStatusMessage(), "Seventeen bytes!!");
    deviceSettings.reset(true);
}

TEST_F(TelemetryTest, ServoTelemetryAnswersReachTheSlots)
{
    OXNParam slot(0x44332211, 2, 1);
    slot.protocol = 1;
    slot.size = 2;
    model().setOXNTelemetryParam(5, slot);
    // The length 10 counts the bytes behind it. The id comes lowest byte first and becomes
    // 0x44332211, then 2 and 1 match the slot, and the last two bytes give 0x1234.
    Bytes frame = {6, 0, 'j', 10, 0x11, 0x22, 0x33, 0x44, 2, 1, 0, 0x00, 0x34, 0x12};
    feed(frame);
    const OXNParam* stored = model().getOXNTelemetryParam(5);
    EXPECT_EQ(stored->value, 0x1234);
    EXPECT_EQ(stored->age, 0);
    // The arrival mark shares the size field with the byte count, so it is tested as a bit.
    EXPECT_TRUE(stored->size & OXNParam::cVALUE_ARRIVED);

    // A length byte beyond the frame is refused.
    model().oxnParams[5].value = 0;
    frame[3] = 200;
    feed(frame);
    EXPECT_EQ(model().getOXNTelemetryParam(5)->value, 0);
}

// Frames in a larger buffer with a sentinel after them: nothing past the frame is read, and
// the caller's bytes are never written.
class BadFrames : public TelemetryTest
{
protected:
    static constexpr uint8_t SENTINEL = 'Z';

    void feedGuarded(const Bytes& frame, size_t length)
    {
        uint8_t buffer[96];
        std::memset(buffer, SENTINEL, sizeof buffer);
        // The rest of the buffer keeps the sentinel, so a read past length picks up Z bytes that
        // the checks below can find. No test label, unit or message contains a Z.
        std::memcpy(buffer, frame.data(), std::min(length, frame.size()));
        uint8_t before[96];
        std::memcpy(before, buffer, sizeof buffer);
        model().parseTelemetry(buffer, static_cast<unsigned char>(length));
        EXPECT_EQ(std::memcmp(before, buffer, sizeof buffer), 0) << "the frame was written";
        for (const Telemetry& t : model().telemetry) {
            // Searches the whole field and not just the text up to its terminator, so stray bytes
            // behind the terminator are found too.
            EXPECT_EQ(std::memchr(t.label, SENTINEL, sizeof t.label), nullptr) << t.label;
            EXPECT_EQ(std::memchr(t.unit, SENTINEL, sizeof t.unit), nullptr) << t.unit;
            // Z is 0x5A, so four sentinel bytes read as one number would give this value.
            EXPECT_NE(t.value, static_cast<int>(0x5A5A5A5A));
        }
        EXPECT_EQ(std::strchr(Form::getStatusMessage(), SENTINEL), nullptr) << Form::getStatusMessage();
    }

    // Each prefix, once as cut (length byte as sent) and once with a length byte that agrees.
    void everyPrefix(const Bytes& frame)
    {
        // Runs from the empty frame up to and including the complete one.
        for (size_t n = 0; n <= frame.size(); ++n) {
            SCOPED_TRACE(n);
            feedGuarded(frame, n);
            // The length byte sits at index 2, so shorter prefixes have none to correct.
            if (n >= 3) {
                Bytes agreeing(frame.begin(), frame.begin() + static_cast<long>(n));
                // The top two bits keep the frame kind and the low six get the number of bytes
                // after the length byte. A prefix of 10 bytes gets 7.
                agreeing[2] = static_cast<uint8_t>((frame[2] & 0xC0) | ((n - 3) & 0x3F));
                feedGuarded(agreeing, n);
            }
        }
    }
};

TEST_F(BadFrames, EveryPrefixOfValidFrames)
{
    FakeClock clock;
    // Parameters 1 and 20 are described first so that the cut data frames below have items they
    // can write to.
    feed(textFrame(PLAIN_SENSOR, 1, "Volt", "V"));
    feed(textFrame(PLAIN_SENSOR, 20, "Far", "A"));
    everyPrefix(textFrame(PLAIN_SENSOR, 2, "Current", "mA"));
    everyPrefix(textFrame(SCRAMBLED_SENSOR, 2, "Current", "mA", true));
    everyPrefix(sensorFrame(PLAIN_SENSOR, DATA_FRAME, {0x11, 0x34, 0x12, 0x08, 20, 1, 2, 3, 4, 0x1C, 1, 2, 3, 4, 5}));
    everyPrefix(messageFrame(PLAIN_SENSOR, 1, 1, "Hello"));
    // In this frame and the next, byte 2 is a letter and not a length, so the corrected variant
    // turns them into frames of another kind.
    everyPrefix({6, 0, 'j', 4, 1, 2, 3, 4});
    everyPrefix({2, 0x01, '#', 'S'});
}

TEST_F(BadFrames, DeclaredLengthsPastTheFrame)
{
    FakeClock clock;
    // The status message is global, so a text left by an earlier test is removed first.
    Form::setStatusMessage("", 0);

    // The text length says 17 but only one character follows. The message is shortened to what
    // arrived.
    Bytes message = {2, 0x0F, MESSAGE_FRAME | 8, 0x01, 0xA4, 0x34, 0x12, 0, 1, 17, 'H'};
    feedGuarded(message, message.size());
    EXPECT_STREQ(Form::getStatusMessage(), "H");

    // The byte 31 << 3 | 1 declares a label of 31 characters and a unit of 1, but only two
    // characters follow. Unlike the message, the description is refused as a whole.
    Bytes text = {2, 0x0F, TEXT_FRAME | 9, 0x01, 0xA4, 0x34, 0x12, 0, 1, static_cast<uint8_t>(31 << 3 | 1), 'A', 'B'};
    feedGuarded(text, text.size());
    EXPECT_EQ(model().telemetry.count(), 0u);

    feed(textFrame(PLAIN_SENSOR, 1, "Volt", "V"));
    // A 4-byte value whose type byte is the last data byte.
    const Bytes data = sensorFrame(PLAIN_SENSOR, DATA_FRAME, {0x10, 0x05, 0x18});
    feedGuarded(data, data.size());
    // The complete value 5 before the cut one is kept, and the type byte without data does not
    // overwrite it.
    EXPECT_EQ(item(PLAIN_SENSOR, 1)->value, 5);
}

} // namespace
