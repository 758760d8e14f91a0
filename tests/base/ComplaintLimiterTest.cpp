/*
 * Drives a ComplaintLimiter on a fake millisecond clock: occur reports an event several times at a
 * given spacing and notes the count of each report that is let through.
 */
#include "base/ComplaintLimiter.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ComplaintLimiter, OneLineASecondCountingWhatItStandsFor)
{
    FakeClock clock;
    clock.advance(0xFFFFFF00u); // the millisecond counter wraps in between
    ComplaintLimiter limiter;
    std::vector<uint32_t> lines;
    auto occur = [&](int times, uint32_t spacingMs) {
        for (int i = 0; i < times; ++i) {
            uint32_t count = 0;
            if (limiter.allow(&count))
                lines.push_back(count);
            clock.advance(spacingMs);
        }
    };
    occur(1000, 0);
    EXPECT_EQ(lines, std::vector<uint32_t>({1}));
    EXPECT_EQ(limiter.held(), 999u);
    // One report passed and 999 are held. Another at 999 ms is held too, so the one at 1000 ms
    // stands for 999 + 1 + 1 = 1001.
    clock.advance(999);
    occur(1, 0);
    EXPECT_EQ(lines.size(), 1u) << "still inside the second";
    clock.advance(1);
    occur(1, 0);
    EXPECT_EQ(lines, std::vector<uint32_t>({1, 1001}));
    EXPECT_EQ(limiter.held(), 0u);
    // Slower than one a second: every occurrence has its own line.
    clock.advance(1500);
    occur(3, 1500);
    EXPECT_EQ(lines, std::vector<uint32_t>({1, 1001, 1, 1, 1}));
}

} // namespace
