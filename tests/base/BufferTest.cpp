/*
 * Tests Buffer, a ring of bytes, by the counts it returns and by the bytes that come out again. A
 * ring needs init before it takes data; put and drain translate between strings and its byte
 * calls. The cases are a full ring, data running over the end of the storage, and reading up to a
 * line break.
 */
#include "base/Buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string drain(Buffer& ring)
{
    std::string text(ring.getFull(), '\0');
    ring.read(reinterpret_cast<uint8_t*>(&text[0]), static_cast<uint32_t>(text.size()));
    return text;
}

uint32_t put(Buffer& ring, const std::string& text)
{
    return ring.write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

} // namespace

TEST(BufferTest, HoldsOneByteLessThanItsSize)
{
    Buffer ring;
    ASSERT_EQ(ring.init(10000), 1);
    const std::vector<uint8_t> bytes(10000, 7);
    // One byte stays unused, so that a full ring differs from an empty one.
    EXPECT_EQ(ring.getFree(), 9999u);
    EXPECT_EQ(ring.write(bytes.data(), 10000), 9999u);
    EXPECT_EQ(ring.getFull(), 9999u);
    EXPECT_EQ(ring.getFree(), 0u);
    EXPECT_EQ(ring.write(bytes.data(), 1), 0u);
    ring.clear();
    EXPECT_EQ(ring.getFull(), 0u);
    ring.deInit();
    EXPECT_EQ(ring.getSize(), 0u);
    EXPECT_EQ(ring.write(bytes.data(), 1), 0u);
}

TEST(BufferTest, WrapsAroundTheEnd)
{
    Buffer ring;
    ASSERT_EQ(ring.init(8), 1);
    EXPECT_EQ(put(ring, "abcdef"), 6u);
    uint8_t byte = 0;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ring.readChar(&byte), 1);
    EXPECT_EQ(byte, 'd');
    // Two unread bytes leave 8 - 2 - 1 = 5 free, so ghijk goes in and lm is turned away.
    EXPECT_EQ(put(ring, "ghijklm"), 5u) << "free is read - write - 1 after wrapping";
    // Positions count from the oldest unread byte: e is 0, h is 3.
    EXPECT_EQ(ring.findElement('h'), 3);
    EXPECT_EQ(ring.find(reinterpret_cast<const uint8_t*>("jk"), 2), 5);
    EXPECT_EQ(ring.find(reinterpret_cast<const uint8_t*>("kz"), 2), -1);
    EXPECT_EQ(ring.findElement('z'), -1);
    EXPECT_EQ(drain(ring), "efghijk");
    EXPECT_EQ(ring.readChar(&byte), 0);
    EXPECT_EQ(ring.find(reinterpret_cast<const uint8_t*>("e"), 1), -1);
}

TEST(BufferTest, ReadLine)
{
    Buffer ring;
    ASSERT_EQ(ring.init(600), 1);
    String text;
    EXPECT_EQ(ring.readLine(text), 0);
    put(ring, "ab\ncd");
    EXPECT_EQ(ring.readLine(text), 2);
    EXPECT_STREQ(text.c_str(), "ab\n");
    EXPECT_EQ(ring.readLine(text), 0) << "no delimiter yet";
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_EQ(ring.getFull(), 2u);
    // 255 bytes without a delimiter come out as far as the text takes them.
    put(ring, std::string(253, 'x'));
    // 255 bytes are waiting, cd and 253 times x; the text takes 254 and one stays in the ring.
    EXPECT_EQ(ring.readLine(text), 254);
    EXPECT_EQ(text.length(), 254);
    EXPECT_EQ(ring.getFull(), 1u);
}
