/*
 * Pins getCrc16Init and updateCrc16 to known results and to each other, for whole, split, empty
 * and null input and for a frame that carries its own CRC.
 */
#include "base/Crc16.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc16, CheckValuesOfBothStartValues)
{
    const char digits[] = "123456789";
    EXPECT_EQ(getCrc16Init(digits, 9, 0xFFFF), 0x6F91);
    EXPECT_EQ(getCrc16Init(digits, 9, 0), 0x2189);
    // Without bytes to read, the start value comes back unchanged, also for a null pointer with a
    // length.
    EXPECT_EQ(getCrc16Init(digits, 0, 0xFFFF), 0xFFFF);
    EXPECT_EQ(getCrc16Init(digits, 0, 0x1234), 0x1234);
    EXPECT_EQ(getCrc16Init(static_cast<const char*>(nullptr), 5, 0xABCD), 0xABCD);
}

TEST(Crc16, RunningCrcMatchesTheWholeAndContinues)
{
    const unsigned char data[] = {0x00, 0xFF, 0x80, 0x7F, 0x55, 0xAA, 0x01};
    unsigned short crc = 0xFFFF;
    for (unsigned char byte : data)
        updateCrc16(&crc, byte);
    EXPECT_EQ(crc, getCrc16Init(data, sizeof data, 0xFFFF));

    // The CRC of the first part is the start value for the rest, so data can be checked piece by
    // piece.
    const unsigned short head = getCrc16Init(data, 3, 0);
    EXPECT_EQ(getCrc16Init(data + 3, sizeof data - 3, head), getCrc16Init(data, sizeof data, 0));
}

TEST(Crc16, FrameWithItsCrcLowByteFirstChecksToZero)
{
    unsigned char frame[16] = {0x3E, 0x10, 0x02, 0x00, 0x41, 0x42, 0x43, 0x99, 0xFE, 0x00, 0x7F, 0x80, 0x11, 0x22};
    const unsigned short crc = getCrc16Init(frame, 14, 0);
    frame[14] = static_cast<unsigned char>(crc & 0xFF);
    frame[15] = static_cast<unsigned char>(crc >> 8);
    EXPECT_EQ(getCrc16Init(frame, 16, 0), 0);
}
