/*
 * Runs short Lua chunks against the gps library inside a loaded host application and compares what
 * they return with values worked out by hand. Text results are compared as they stand, while
 * numbers() turns a "true|a|b" answer into doubles for tolerance checks. Many expected values are
 * tied to 32-bit float rounding, because the library computes with 64-bit coordinates but hands
 * numbers to Lua as floats. The sensor position test also fills the shared config.model.telemetry,
 * which TearDown empties again.
 */
#include "model/Model.h"
#include "model/Telemetry.h"
#include "settings/Config.h"
#include "tests/lua/LuaAppFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// In metres. One degree along a great circle is 6378137 * pi / 180, about 111319.5 m, the base of
// the expected distances.
constexpr double kEarthRadius = 6378137.0;
constexpr double kPi = 3.14159265358979323846;

class LuaGpsTest : public LuaAppFixture
{
protected:
    void SetUp() override
    {
        LuaAppFixture::SetUp();
        Vector<LuaAppCfg> list;
        loadApps({{"host.lua", hostApp("host")}}, {"host.lua"}, list);
    }

    void TearDown() override
    {
        // The configuration outlives the fixture, so sensor values appended by one test would
        // still be found by the next.
        config.model.telemetry.clear();
        LuaAppFixture::TearDown();
    }

    // The results of run(code) after "true", as numbers.
    std::vector<double> numbers(const std::string& code)
    {
        const std::string text = run(code);
        std::vector<double> values;
        size_t at = text.find('|');
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value. After a failed chunk the loop still runs, and std::stod throws on a part that
        // isn't a number, such as "nil".
        EXPECT_EQ(text.substr(0, at), "true") << text;
        while (at != std::string::npos) {
            const size_t next = text.find('|', at + 1);
            // For the last value the count stays npos, which substr takes as "to the end".
            // "true|4|-2" gives 4 and then -2, and a bare "true" gives an empty vector.
            values.push_back(std::stod(text.substr(at + 1, next == std::string::npos ? next : next - at - 1)));
            at = next;
        }
        return values;
    }

    static double asFloat(double v) { return static_cast<float>(v); }
};

TEST_F(LuaGpsTest, DistanceIsTheGreatCircleAtTheFirstPointsAltitude)
{
    const double degree = kEarthRadius * kPi / 180;
    const std::vector<double> d = numbers("local a, b = gps.newPoint(0, 0), gps.newPoint(1, 0)\n"
                                          "return gps.getDistance(a, b), gps.getDistance(a, 1, 0), "
                                          "gps.getDistance(a, '1', '0'), gps.getDistance(gps.newPoint(0, 0, 1000), b), "
                                          "gps.getDistance(b, gps.newPoint(0, 0, 1000))");
    ASSERT_EQ(d.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(d[i], degree) << i;
    // Only the first point's altitude counts: 1000 m up, the arc grows by 6379137 / 6378137. With
    // the points swapped, the next check gets the plain degree.
    EXPECT_FLOAT_EQ(d[3], degree * (kEarthRadius + 1000) / kEarthRadius);
    EXPECT_FLOAT_EQ(d[4], degree);
    // Every number comes back as a 32-bit float.
    EXPECT_EQ(d[0], asFloat(d[0]));
}

TEST_F(LuaGpsTest, BearingsRunFromNorthClockwise)
{
    const std::vector<double> b = numbers("local o = gps.newPoint(0, 0)\n"
                                          "return gps.getBearing(o, 1, 0), gps.getBearing(o, 0, 1), "
                                          "gps.getBearing(o, -1, 0), gps.getBearing(o, gps.newPoint(0, -1)), "
                                          "gps.getBearing(o, 1, -1e-12)");
    ASSERT_EQ(b.size(), 5u);
    EXPECT_NEAR(b[0], 0, 1e-9);
    EXPECT_NEAR(b[1], 90, 1e-9);
    EXPECT_NEAR(b[2], 180, 1e-9);
    EXPECT_NEAR(b[3], 270, 1e-9);
    // Just west of north rounds to 360 as a float: it is given as 0.
    EXPECT_EQ(b[4], 0);
}

TEST_F(LuaGpsTest, PixelOffsetsFollowTheZoomAndComeBackThroughGetLL)
{
    EXPECT_EQ(run("local p = gps.newPoint(47.5, 8.5) return gps.getLcdXY(p, p, 12)"), "true|0.0|0.0");
    // Latitude 86 yields no values at all, not even nil, so the text is "true" alone.
    EXPECT_EQ(run("return gps.getLcdXY(gps.newPoint(86, 8.5), gps.newPoint(47.5, 8.5), 12)"), "true");
    const std::vector<double> z = numbers("local p, r = gps.newPoint(47.51, 8.52), gps.newPoint(47.5, 8.5)\n"
                                          "local a, b = gps.getLcdXY(p, r, 25) local c, d = gps.getLcdXY(p, r, 21)\n"
                                          "local e, f = gps.getLcdXY(p, r, 0) local g, h = gps.getLcdXY(p, r, 1)\n"
                                          "return a, b, c, d, e, f, g, h");
    ASSERT_EQ(z.size(), 8u);
    // Zoom is held to 1 to 21: 25 acts as 21 and 0 as 1. Each level doubles the pixels, so 21
    // against 1 is a factor of 2^20 = 1048576.
    EXPECT_EQ(z[0], z[2]);
    EXPECT_EQ(z[1], z[3]);
    EXPECT_EQ(z[4], z[6]);
    EXPECT_EQ(z[5], z[7]);
    EXPECT_FLOAT_EQ(z[2], z[6] * 1048576);
    // The point lies north-east of the reference: x grows eastwards and y downwards.
    EXPECT_GT(z[2], 0);
    EXPECT_LT(z[3], 0);

    const std::vector<double> back = numbers("local r = gps.newPoint(47.5, 8.5, 300)\n"
                                             "local q = gps.getLL(100.25, -50.5, r, 15)\n"
                                             "local x, y = gps.getLcdXY(q, r, 15)\n"
                                             "return x, y, gps.getDistance(q, r) > 0 and 1 or 0");
    ASSERT_EQ(back.size(), 3u);
    EXPECT_NEAR(back[0], 100.25, 1e-4);
    EXPECT_NEAR(back[1], -50.5, 1e-4);
}

TEST_F(LuaGpsTest, OffsetMovesInPlaceAndIgnoresTinyOffsets)
{
    // Each axis is tested on its own: in the second call y moves the latitude while the tiny x is
    // still dropped. At zoom 15, 0.0005 pixels are about 2e-8 degrees, which would show in the
    // eighth decimal.
    EXPECT_EQ(run("local p = gps.newPoint('47.123456789', '8.987654321')\n"
                  "gps.offset(p, 0.0005, 0, 15) local a, b = gps.getStrig(p)\n"
                  "gps.offset(p, 0.0005, 256, 15) local c, d = gps.getStrig(p)\n"
                  "return a, b, c ~= a, d"),
              "true|47.12345679|8.98765432|true|8.98765432");
    // 256 pixels of zoom 20 are 128 of zoom 19.
    const std::vector<double> moved = numbers("local p, r = gps.newPoint(47.5, 8.5), gps.newPoint(47.5, 8.5)\n"
                                              "gps.offset(p, 256, -256, 20) return gps.getLcdXY(p, r, 19)");
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_NEAR(moved[0], 128, 1e-3);
    EXPECT_NEAR(moved[1], -128, 1e-3);
}

TEST_F(LuaGpsTest, PointsKeepSixtyFourBitCoordinates)
{
    EXPECT_EQ(run("local p = gps.newPoint('47.123456789', '-8.987654321') return gps.getStrig(p)"),
              "true|47.12345679|-8.98765432");
    const std::vector<double> v = numbers("local p = gps.newPoint('47.123456789', '-8.987654321')\n"
                                          "local q = gps.newPoint(p) return gps.getValue(q)");
    ASSERT_EQ(v.size(), 2u);
    // Printed with 14 digits, the floats' values are still told apart from the 64-bit ones.
    EXPECT_NEAR(v[0], asFloat(47.123456789), 1e-11);
    EXPECT_NEAR(v[1], asFloat(-8.987654321), 1e-11);
    // Floats near 47 are about 3.8e-6 apart, and this one is some 1.7e-6 off, so a 64-bit result
    // would fail here.
    EXPECT_GT(std::fabs(v[0] - 47.123456789), 1e-7);
    // Text is read up to the first character that doesn't fit: "12abc" gives 12 and "x" gives 0.
    EXPECT_EQ(run("return gps.getStrig(gps.newPoint('12abc', 'x'))"), "true|12.00000000|0.00000000");
    EXPECT_NE(run("return gps.getValue({})").find("GpsPoint expected"), std::string::npos);
    EXPECT_NE(run("return gps.newPoint(1, {})").find("number expected"), std::string::npos);
}

TEST_F(LuaGpsTest, DestinationOfZeroMetresNormalisesTheLongitude)
{
    EXPECT_EQ(run("local d = gps.getDestination(gps.newPoint(10, 190, 5), 0, 45) return gps.getStrig(d)"),
              "true|10.00000000|-170.00000000");
    // Several turns are taken out, not just one: -1000 + 3 * 360 = 80.
    EXPECT_EQ(run("local d = gps.getDestination(gps.newPoint(10, -1000), 0, 45) return gps.getStrig(d)"),
              "true|10.00000000|80.00000000");
    // One degree of latitude north at the given altitude.
    const std::vector<double> d = numbers("local p = gps.newPoint(0, 0)\n"
                                          "local d = gps.getDestination(p, 6379137 * math.pi / 180, 0, 1000)\n"
                                          "local lat, lon = gps.getValue(d) return lat, lon");
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FLOAT_EQ(d[0], 1);
    EXPECT_NEAR(d[1], 0, 1e-9);
}

TEST_F(LuaGpsTest, MetresAndPixelsConvertAtThePointsLatitude)
{
    // At zoom 1 the equator has 78271.515 m per pixel. Latitude 60 halves that, as cos 60 = 0.5,
    // so 156543.03 m are 4 pixels.
    const std::vector<double> v = numbers("local p = gps.newPoint(60, 0)\n"
                                          "local x, y = gps.m2px(p, 156543.03, -78271.515, 1)\n"
                                          "local a, b = gps.px2m(p, x, y, 1)\n"
                                          "local c, d = gps.m2px(p, 1000, 0, 30) local e, f = gps.m2px(p, 1000, 0, 21)\n"
                                          "return x, y, a, b, c, e");
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[0], 4, 1e-4);
    EXPECT_NEAR(v[1], -2, 1e-4);
    EXPECT_NEAR(v[2], 156543.03, 0.05);
    EXPECT_NEAR(v[3], -78271.515, 0.05);
    EXPECT_EQ(v[4], v[5]);
}

TEST_F(LuaGpsTest, PositionComesFromTwoGpsSensorValues)
{
    const unsigned sensor = 0x00A40001u;
    // Appends one sensor value; the lookups below tell them apart by param.
    auto add = [&](unsigned char param, unsigned char type, int value, unsigned char decimals, unsigned char age) {
        Telemetry item(sensor, param);
        item.dataType = type;
        item.value = value;
        item.decimals = decimals;
        item.age = age;
        config.model.telemetry.append(item);
    };
    // 47 degrees 7.5 minutes and 16/32 of a thousandth, south; 8 degrees 30 minutes, west.
    add(1, 9, 7500 | 47 << 16 | 16 << 24, 2, 0);
    // The low 16 bits hold thousandths of a minute and the next byte the degrees: 30000 is 30
    // minutes, so 8.5 degrees. Decimals of 2 or 3 make the result negative, 1 leaves it positive.
    add(2, 9, 30000 | 8 << 16, 3, 0);
    add(3, 9, 30000 | 8 << 16, 1, 0);
    add(4, 9, 30000 | 8 << 16, 0, 255);
    add(5, 1, 30000 | 8 << 16, 0, 0);
    const std::string id = std::to_string(sensor);
    EXPECT_EQ(run("return gps.getStrig(gps.getPosition(" + id + ", 1, 2))"), "true|-47.12500833|-8.50000000");
    EXPECT_EQ(run("return gps.getStrig(gps.getPosition(" + id + ", 3, 3))"), "true|8.50000000|8.50000000");
    // In turn: an absent param, an age of 255, a data type other than 9, and two numbers that
    // would become params 1 and 2 if cut to a byte (257 - 256 and -254 + 256).
    for (const char* params : {"1, 9", "1, 4", "5, 2", "257, 2", "1, -254"})
        EXPECT_EQ(run("return gps.getPosition(" + id + ", " + params + ")"), "true") << params;
    // Cut to 32 bits this id would equal the sensor's, so the empty answer shows that the whole
    // number is compared.
    EXPECT_EQ(run("return gps.getPosition(" + std::to_string(sensor + (1ull << 32)) + ", 1, 2)"), "true");
}

} // namespace
