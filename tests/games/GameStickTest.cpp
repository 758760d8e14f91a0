/*
 * Checks that read returns the raw values of the two slots belonging to the stick mode, and that
 * current turns them into a direction. A push counts only above 1000, and the axis with the larger
 * amount wins.
 */
#include "games/GameStick.h"
#include "tests/games/GameFixture.h"

using namespace GameStick;

namespace {

class GameStickRead : public GameFixture
{
};

struct Push
{
    short h;
    short v;
    Direction expected;
};

// The rows cover the limits: 1000 is still centred and 1001 is not, equal amounts on both axes
// give no direction, and 3000 against -2999 goes to the horizontal.
const Push cPUSHES[] = {
    {4000, 0, STICK_RIGHT},     {-4000, 0, STICK_LEFT},     {0, 4000, STICK_UP},        {0, -4000, STICK_DOWN},
    {0, 0, STICK_CENTRED},      {2500, 2500, STICK_CENTRED}, {-2500, 2500, STICK_CENTRED},
    {1000, 0, STICK_CENTRED},   {1001, 0, STICK_RIGHT},     {0, -1000, STICK_CENTRED},  {0, -1001, STICK_DOWN},
    {3000, -2999, STICK_RIGHT}, {-900, 3000, STICK_UP},     {500, 900, STICK_CENTRED},
};

} // namespace

TEST_F(GameStickRead, EveryModeReadsItsTwoSlots)
{
    struct Mode
    {
        SenderMode mode;
        int horizontal;
        int vertical;
    };
    const Mode modes[] = {{SENDER_MODE1, 3, 2}, {SENDER_MODE2, 0, 1}, {SENDER_MODE3, 3, 2}, {SENDER_MODE4, 0, 1}};
    for (const Mode& m : modes) {
        for (const Push& p : cPUSHES) {
            for (int slot = 0; slot < 4; ++slot)
                setSlot(slot, 0);
            // The other stick is pushed hard and must not count.
            const int otherH = m.horizontal == 3 ? 0 : 3;
            const int otherV = m.vertical == 2 ? 1 : 2;
            setSlot(otherH, 4000);
            setSlot(otherV, -4000);
            setSlot(m.horizontal, p.h);
            setSlot(m.vertical, p.v);
            config.setMode(m.mode);
            short h = 0;
            short v = 0;
            read(&h, &v);
            EXPECT_EQ(h, p.h) << "mode " << m.mode;
            EXPECT_EQ(v, p.v) << "mode " << m.mode;
            EXPECT_EQ(current(), p.expected) << "mode " << m.mode << " h " << p.h << " v " << p.v;
        }
    }
}
