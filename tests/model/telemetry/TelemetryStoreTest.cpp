/*
 * Checks how telemetry values are stored, rescaled, looked up, numbered and aged. The
 * TelemetryItem tests work on a bare Telemetry object; the others use the shared model(), filled
 * through frames, direct appends or servo slots. Where a test uses both kinds of frame, the text
 * frame that labels a parameter goes in before the data frame that carries its value. Time is
 * handed over in milliseconds, so the expected ages do not depend on a clock.
 */
#include "settings/Locale.h"
#include "tests/model/telemetry/TelemetryTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// The first three numbers go into the first setValue() call and the next three into the second.
// The last three are the expected results, counted in the decimals of the second call.
struct StoreCase {
    const char* name;
    uint8_t firstType;
    int first;
    uint8_t firstDecimals;
    uint8_t type;
    int value;
    uint8_t decimals;
    int minimum;
    int maximum;
    int startValue;
};

// Old statistics are rescaled before the new value joins them: 7 without decimals becomes 70 when
// 5 arrives with one, giving 5 to 70. Fewer decimals cut digits off, so -1234 with two becomes
// -123 with one. Results beyond int are held at INT_MIN or INT_MAX. A type 5 date is not scaled,
// as that would garble its bytes. startValue begins again when the type or the decimals change.
TEST(TelemetryItem, SetValueKeepsStatisticsInTheNewScale)
{
    const StoreCase cases[] = {
        {"same scale", 0, 7, 0, 0, 4, 0, 4, 7, 7},
        {"one decimal more", 0, 7, 0, 0, 5, 1, 5, 70, 5},
        {"one decimal fewer", 1, -1234, 2, 1, 5, 1, -123, 5, 5},
        {"other type restarts", 1, 10, 0, 4, 20, 0, 10, 20, 20},
        {"date keeps its bytes", 5, 0x0F0618, 1, 5, 0x0F0619, 0, 0x0F0618, 0x0F0619, 0x0F0619},
        {"overflow is held", 8, INT_MIN + 5, 0, 8, 0, 3, INT_MIN, 0, 0},
        {"large maximum is held", 12, INT_MAX - 1, 1, 12, 1, 3, 1, INT_MAX, 1},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        Telemetry item(1000, 1);
        item.setValue(c.firstType, c.first, c.firstDecimals);
        EXPECT_EQ(item.flags & (Telemetry::FLAG_HAS_VALUE | Telemetry::FLAG_UPDATED),
                  Telemetry::FLAG_HAS_VALUE | Telemetry::FLAG_UPDATED);
        // A non-zero age beforehand shows that the second setValue() is what clears it.
        item.age = 40;
        item.setValue(c.type, c.value, c.decimals);
        EXPECT_EQ(item.age, 0);
        EXPECT_EQ(item.value, c.value);
        EXPECT_EQ(item.decimals, c.decimals);
        EXPECT_EQ(item.dataType, c.type);
        EXPECT_EQ(item.minimum, c.minimum);
        EXPECT_EQ(item.maximum, c.maximum);
        EXPECT_EQ(item.startValue, c.startValue);
        // firstValue keeps the number from the first call as it came, without the rescaling that
        // minimum and maximum get.
        EXPECT_EQ(item.firstValue, c.first);
    }
}

TEST(TelemetryItem, ResetClearsAllButAGpsCoordinate)
{
    Telemetry height(1000, 1);
    height.setValue(1, 50, 0);
    // The trigger mark must outlive reset(), while FLAG_HAS_VALUE and FLAG_UPDATED have to go.
    height.flags |= Telemetry::FLAG_TRIGGER;
    height.reset();
    EXPECT_EQ(height.flags, Telemetry::FLAG_LOGGED | Telemetry::FLAG_TRIGGER);
    EXPECT_EQ(height.value + height.startValue + height.minimum + height.maximum + height.firstValue, 0);
    EXPECT_FALSE(height.isValid());

    Telemetry position(1000, 2);
    // Type 9 is the exception: its value is still there after reset(), but the item no longer
    // counts as valid.
    position.setValue(9, 0x12345678, 2);
    position.reset();
    EXPECT_EQ(position.value, 0x12345678);
    EXPECT_EQ(position.flags & Telemetry::FLAG_HAS_VALUE, 0);
    EXPECT_FALSE(position.isValid());
}

TEST_F(TelemetryTest, ResetTelemetryKeepsItemsAndLabels)
{
    feed(textFrame(PLAIN_SENSOR, 1, "Volt", "V"));
    // The first byte addresses parameter 1 and the second is its value, 7. The reset has to clear
    // that value and leave the item and its label.
    feed(sensorFrame(PLAIN_SENSOR, DATA_FRAME, {0x10, 0x07}));
    model().resetTelemetry();
    ASSERT_EQ(model().telemetry.count(), 1u);
    EXPECT_STREQ(item(PLAIN_SENSOR, 1)->label, "Volt");
    EXPECT_FALSE(item(PLAIN_SENSOR, 1)->isValid());
    EXPECT_EQ(item(PLAIN_SENSOR, 1)->value, 0);
}

TEST_F(TelemetryTest, LookupsSortTheStoreAndAnswerAbsentItems)
{
    // Appended out of order: after a lookup the store reads 300/1, 5000/0, 5000/2, so 5000/0 is
    // found at index 1. An index taken before the sort may therefore name another item.
    Telemetry a(5000, 2);
    Telemetry b(300, 1);
    Telemetry c(5000, 0);
    model().telemetry.append(a);
    model().telemetry.append(b);
    model().telemetry.append(c);
    int index = 7;
    EXPECT_NE(model().getTelemetryByIdPtr(5000, 0, &index), nullptr);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(model().getTelemetryByIdPtr(5000, 1, &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(model().getTelemetry(0)->id, 300u);
    EXPECT_EQ(model().getTelemetry(3), nullptr);
    EXPECT_EQ(model().getTelemetry(-1), nullptr);

    // Unlike the pointer lookup, this one answers a miss with an invalid item of id 0.
    const Telemetry missing = model().getTelemetryById(5000, 9);
    EXPECT_EQ(missing.id, 0u);
    EXPECT_FALSE(missing.isValid());
    EXPECT_EQ(model().getTelemetryById(5000, 2).id, 5000u);
}

TEST_F(TelemetryTest, ServoSlotsAnswerAsBuiltInItems)
{
    OXNParam slot(0x44332211, 2, 0);
    slot.size = 1;
    // With size 1 the raw byte is read as signed, so 0xFE appears as -2 in the item built from the
    // slot.
    slot.value = 0xFE;
    slot.decimals = 1;
    slot.age = 3;
    std::strcpy(slot.label, "Angle");
    std::strcpy(slot.unit, "deg");
    // Slots count from 0 and parameters from 1, so slot 4 answers as id 14, parameter 5. Slot 16
    // is refused, just as parameter 17 is below.
    EXPECT_EQ(model().setOXNTelemetryParam(4, slot), 1);
    EXPECT_EQ(model().setOXNTelemetryParam(16, slot), 0);
    EXPECT_EQ(model().getOXNTelemetryParam(16), nullptr);
    EXPECT_EQ(model().findOXNTelemetryParam(slot), model().getOXNTelemetryParam(4));
    EXPECT_EQ(model().findOXNTelemetryParam(OXNParam(0x44332211, 2, 1)), nullptr);

    const Telemetry inner = model().getTelemetryById(14, 5);
    EXPECT_EQ(inner.id, 14u);
    EXPECT_EQ(inner.param, 5);
    EXPECT_EQ(inner.value, -2);
    EXPECT_EQ(inner.startValue, -2);
    EXPECT_EQ(inner.decimals, 1);
    EXPECT_EQ(inner.age, 3);
    EXPECT_STREQ(inner.label, "Angle");
    EXPECT_STREQ(inner.unit, "deg");
    EXPECT_EQ(inner.flags, Telemetry::FLAG_LOGGED | Telemetry::FLAG_BUILT_IN | Telemetry::FLAG_HAS_VALUE);
    EXPECT_EQ(model().getInnerTelemetry(14, 0).id, 0u);
    EXPECT_EQ(model().getInnerTelemetry(14, 17).id, 0u);
    EXPECT_EQ(model().getInnerTelemetry(13, 1).id, 0u);

    feed(textFrame(PLAIN_SENSOR, 1, "Volt", "V"));
    // Stored items come first, then the slot that was filled; unused slots are left out.
    Vector<Telemetry> all;
    model().getTelemetryAll(all);
    ASSERT_EQ(all.count(), 2u);
    EXPECT_EQ(all[0].id, PLAIN_SENSOR);
    EXPECT_EQ(all[1].id, 14u);
    EXPECT_EQ(all[1].param, 5);
}

TEST_F(TelemetryTest, ServoPacketsFillMatchingSlots)
{
    OXNParam narrow(0x44332211, 2, 0);
    narrow.protocol = 1;
    narrow.size = 1;
    OXNParam wide(0x44332211, 2, 1);
    wide.protocol = 1;
    wide.size = 4;
    OXNParam otherPin(0x44332211, 3, 0);
    otherPin.protocol = 1;
    otherPin.size = 1;
    model().setOXNTelemetryParam(0, narrow);
    model().setOXNTelemetryParam(1, wide);
    model().setOXNTelemetryParam(2, otherPin);

    // Bytes 0 to 3 hold the id, lowest byte first, byte 4 must match the slot's second constructor
    // argument, and values start at byte 7. The third argument is the offset from there: narrow
    // reads byte 7, 0xFB, as -5, and wide reads bytes 8 to 11. So 11 bytes are enough for narrow,
    // but wide needs all 12.
    const unsigned char packet[] = {0x11, 0x22, 0x33, 0x44, 2, 1, 0, 0xFB, 0x10, 0x20, 0x30, 0x40};
    model().parseOXNTelPacket(packet, 6);
    EXPECT_EQ(model().oxnParams[0].age, OXNParam::cNO_VALUE);
    model().parseOXNTelPacket(packet, 11);
    EXPECT_EQ(model().oxnParams[0].value, -5);
    EXPECT_EQ(model().oxnParams[0].minimum, -5);
    EXPECT_EQ(model().oxnParams[0].maximum, -5);
    EXPECT_EQ(model().oxnParams[1].age, OXNParam::cNO_VALUE) << "its four bytes run past the packet";
    model().parseOXNTelPacket(packet, sizeof packet);
    EXPECT_EQ(model().oxnParams[1].value, 0x40302010);
    EXPECT_EQ(model().oxnParams[1].minimum, 0) << "only narrow values keep statistics";
    EXPECT_EQ(model().oxnParams[2].age, OXNParam::cNO_VALUE);

    const unsigned char higher[] = {0x11, 0x22, 0x33, 0x44, 2, 1, 0, 0x09};
    model().parseOXNTelPacket(higher, sizeof higher);
    EXPECT_EQ(model().oxnParams[0].minimum, -5);
    EXPECT_EQ(model().oxnParams[0].maximum, 9);
}

TEST_F(TelemetryTest, SensorsSharingANameAreNumbered)
{
    feed(textFrame(PLAIN_SENSOR, 0, "GPS", ""));
    feed(textFrame(OTHER_PLAIN_SENSOR, 0, "Vario", ""));
    EXPECT_EQ(model().getSensorLabelOrder(item(PLAIN_SENSOR, 0)), 0);
    EXPECT_EQ(model().getSensorLabelOrder(item(OTHER_PLAIN_SENSOR, 0)), 0);

    // Adding 0x1000000 changes only the top byte of the id, so the frame still counts as sent in
    // the clear. The new id sorts behind PLAIN_SENSOR, which gives the two equal names the numbers
    // 1 and 2; a name used once gets 0.
    feed(textFrame(OTHER_PLAIN_SENSOR + 0x1000000, 0, "GPS", ""));
    // Parameter 1 labels a value and does not name a sensor, so the same text here is not counted.
    feed(textFrame(PLAIN_SENSOR, 1, "GPS", ""));
    EXPECT_EQ(model().getSensorLabelOrder(item(PLAIN_SENSOR, 0)), 1);
    EXPECT_EQ(model().getSensorLabelOrder(item(OTHER_PLAIN_SENSOR + 0x1000000, 0)), 2);
    EXPECT_EQ(model().getSensorLabelOrder(item(PLAIN_SENSOR, 1)), 0);
    EXPECT_EQ(model().getSensorLabelOrder(nullptr), 0);
}

TEST_F(TelemetryTest, AgeingCountsStepsOfTwentyMilliseconds)
{
    feed(textFrame(PLAIN_SENSOR, 0, "Probe", ""));
    feed(textFrame(PLAIN_SENSOR, 1, "Volt", "V"));
    feed(sensorFrame(PLAIN_SENSOR, DATA_FRAME, {0x10, 0x07}));
    item(PLAIN_SENSOR, 0)->age = 10;
    model().oxnParams[3].age = 250;

    // A started step counts in full: 30 ms adds 2, then 20 ms adds 1 and 40 ms adds 2. Servo slots
    // age by the same amounts, here from 250 to 255.
    model().ageTelemetry(30);
    EXPECT_EQ(item(PLAIN_SENSOR, 1)->age, 2);
    EXPECT_EQ(item(PLAIN_SENSOR, 0)->age, 10) << "name items carry no value";
    EXPECT_EQ(model().oxnParams[3].age, 252);
    model().ageTelemetry(20);
    EXPECT_EQ(item(PLAIN_SENSOR, 1)->age, 3);
    EXPECT_EQ(model().oxnParams[3].age, 253);
    model().ageTelemetry(40);
    EXPECT_EQ(item(PLAIN_SENSOR, 1)->age, 5);
    EXPECT_EQ(model().oxnParams[3].age, 255);

    // These steps take the age from 5 to 254; after one more the item is no longer valid.
    for (int step = 0; step < 249; ++step)
        model().ageTelemetry(20);
    EXPECT_EQ(item(PLAIN_SENSOR, 1)->age, 254);
    model().ageTelemetry(20);
    EXPECT_FALSE(item(PLAIN_SENSOR, 1)->isValid());
    EXPECT_EQ(item(PLAIN_SENSOR, 1)->value, 7) << "the last value stays readable";
}

TEST_F(TelemetryTest, LabelsAreTranslatedOnceWhileTheVocabularyIsLoaded)
{
    feed(textFrame(PLAIN_SENSOR, 0, "Probe", ""));
    feed(textFrame(PLAIN_SENSOR, 1, "Volt", "V"));
    feed(textFrame(PLAIN_SENSOR, 2, "Mine", "V"));
    // A label set by the user must not be replaced, so this item has to come through without
    // FLAG_TRANSLATED.
    item(PLAIN_SENSOR, 2)->flags |= Telemetry::FLAG_USER_LABEL;
    model().ageTelemetry(20);
    EXPECT_EQ(item(PLAIN_SENSOR, 1)->flags & Telemetry::FLAG_TRANSLATED, 0);

    // Set by hand for a single call and put back at once, because locale is shared with other
    // tests.
    locale.voice.loaded = true;
    model().ageTelemetry(20);
    locale.voice.loaded = false;
    EXPECT_NE(item(PLAIN_SENSOR, 1)->flags & Telemetry::FLAG_TRANSLATED, 0);
    EXPECT_EQ(item(PLAIN_SENSOR, 2)->flags & Telemetry::FLAG_TRANSLATED, 0);
    EXPECT_EQ(item(PLAIN_SENSOR, 0)->flags & Telemetry::FLAG_TRANSLATED, 0);
}

TEST_F(TelemetryTest, StepUpkeepAgesTheStore)
{
    feed(textFrame(PLAIN_SENSOR, 1, "Volt", "V"));
    feed(sensorFrame(PLAIN_SENSOR, DATA_FRAME, {0x10, 0x07}));
    // The upkeep call also ages the items, one count per 20 ms, and must leave modelEditing at 0.
    for (int step = 0; step < 50; ++step)
        model().checkSaveTelemetry(20);
    EXPECT_EQ(item(PLAIN_SENSOR, 1)->age, 50);
    EXPECT_EQ(modelEditing, 0);
}

} // namespace
