/*
 * Pins down which transmitter this build says it is: its variant predicates, its name and its
 * logo. The logo test draws on a display fixture and looks only at the inked pixels, not at the
 * picture itself.
 */
#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "model/runtime/TransmitterVariant.h"
#include "tests/graphics/DisplayTestSupport.h"

#include <gtest/gtest.h>

TEST(TransmitterVariant, AnswersAsAnRV24)
{
    EXPECT_TRUE(isRWXX());
    EXPECT_TRUE(isRV24());
    EXPECT_TRUE(shutDownWhenCharging());
    EXPECT_TRUE(isFCC());
    // The region answers exclude each other here: FCC is true, so JP and AU must be false.
    for (bool answer : {isRW24(), isRV16_G2(), isRW16_G2(), isRV14_G2(), isRW14_G2(), isRW14(), isRV14(), isRW16(),
                        isRW12(), isJP(), isAU()})
        EXPECT_FALSE(answer);
}

TEST(TransmitterVariant, NameIsAppendedWithoutSeparator)
{
    String empty;
    appendTxName(empty);
    EXPECT_STREQ(empty.c_str(), "VELA RV-24");
    // Text already in the string must survive, and no space is put in after the colon.
    String text("Type:");
    appendTxName(text);
    EXPECT_STREQ(text.c_str(), "Type:VELA RV-24");
}

using TransmitterLogo = DisplayFixture;

TEST_F(TransmitterLogo, LogoCoversItsRectangleTenRowsDown)
{
    DisplayAdapter view(display.get());
    printLogo(&view, 0, 0);
    const auto pixels = inked();
    ASSERT_FALSE(pixels.empty());
    for (const auto& p : pixels) {
        // Drawn at 0, 0 the ink must stay within x 0 to 114 and y 10 to 42, so the logo starts ten
        // rows below the given y.
        EXPECT_GE(p.first, 0);
        EXPECT_LE(p.first, 114);
        EXPECT_GE(p.second, 10);
        EXPECT_LE(p.second, 42);
    }
    // A null view must simply return; there is nothing to compare afterwards.
    printLogo(nullptr, 0, 0);
}
