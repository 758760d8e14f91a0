/*
 * Checks that a fake clock stands in for the system one while it lives, and that its end of scope
 * restores the old pointer.
 */
#include "base/HostClock.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

TEST(HostClock, FakeClockReplacesAndRestoresTheSystemClock)
{
    HostClock* system = &hostClock();
    {
        FakeClock fake(1000);
        EXPECT_EQ(&hostClock(), &fake);
        EXPECT_EQ(tickMilliseconds(), 0u);
        sleepMilliseconds(1500);
        EXPECT_EQ(tickMilliseconds(), 1500u);
        EXPECT_EQ(hostClock().epochSeconds(), 1001);
    }
    EXPECT_EQ(&hostClock(), system);
}
