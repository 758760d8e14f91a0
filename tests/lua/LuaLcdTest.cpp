#include "base/Crc16.h"
#include "tests/lua/HeldState.h"
#include "base/Vector.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Media.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaAppCfg.h"
#include "settings/Config.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/lua/LuaJob.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HoldingShare.h"

#include <gtest/gtest.h>
#include "lua/state/LuaApi.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const char* const kApp = "draw.lua";

// Each callback runs the chunk left in its global "<name>_job" under pcall and keeps the packed
// results in "<name>_result".
const char* const kAppSource = "local function run(name, ...)\n"
                               "  local j = _G[name .. '_job']\n"
                               "  _G[name .. '_job'] = nil\n"
                               "  if j then _G[name .. '_result'] = table.pack(pcall(j, ...)) end\n"
                               "end\n"
                               "function paint(w, h) run('paint', w, h) end\n"
                               "return { init = function() end, loop = function() run('loop') end }\n";

// The "lcd" library drawn through a telemetry window's print callback into a view at (40, 60)
// of 100 x 80 pixels on a black screen.
class LuaLcdTest : public ::testing::Test
{
protected:
    static constexpr int kLeft = 40;
    static constexpr int kTop = 60;

    void SetUp() override
    {
        Lua::clearTextLines();
        config.setDebug(0);
        config.setLuaLimit(1);
        screen.setColor(0xFF000000u);
        screen.filledRectangle(0, 0, Display::WIDTH, Display::HEIGHT);
        view.setDimensions(kLeft, kTop, 100, 80);
        harness.dataDir().write("Apps/" + std::string(kApp), kAppSource);
        LuaAppCfg app;
        app.appId = id();
        apps.append(app);
        Lua::loadApps(&apps, false);
        Lua::runStep(Lua::APP_INIT, 0);
        Lua::AppData* record = Lua::getAppById(id());
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->status, 0);
        lua_getglobal(heldState(), "paint");
        record->telemetry[0].index = 1;
        record->telemetry[0].size = 1;
        record->telemetry[0].printRef = luaL_ref(heldState(), LUA_REGISTRYINDEX);
    }

    void TearDown() override
    {
        Lua::close();
        Lua::luaState = 0;
    }

    static unsigned id() { return getCrc16Init(kApp, static_cast<unsigned>(std::strlen(kApp)), 0); }

    std::string callIn(const std::string& name, const std::string& code, const std::function<void()>& call)
    {
        const std::string failed = LuaJob::put(code, name + "_job", name + "_result");
        if (!failed.empty())
            return failed;
        call();
        LuaJob::finishWaiting(
            [] {
                LuaCollector::awaitEndForTest();
                Lua::runStep(Lua::APP_LOOP, 0);
            },
            [] { return waitingCallCount() > 0; });
        return LuaJob::results(name + "_result", true);
    }

    // Runs code in the print callback (arguments w, h) and in the loop callback.
    std::string paint(const std::string& code)
    {
        return callIn("paint", code, [this] { Lua::runPrintTelemetry(id(), 1, &view); });
    }
    std::string loop(const std::string& code)
    {
        return callIn("loop", code, [] { Lua::runStep(Lua::APP_LOOP, 0); });
    }

    // The frame's colour at a point of the view, as 0xRRGGBB.
    unsigned pixel(int x, int y) const
    {
        return harness.frame().pixelColor(kLeft + x, kTop + y).rgb() & 0xFFFFFFu;
    }

    // Whether each channel of the pixel is within 6 of the expected one (anti-aliased shapes).
    ::testing::AssertionResult shaded(int x, int y, unsigned expected) const
    {
        const unsigned got = pixel(x, y);
        for (int shift : {0, 8, 16}) {
            const int a = static_cast<int>(got >> shift & 0xFF);
            const int b = static_cast<int>(expected >> shift & 0xFF);
            if (a - b > 6 || b - a > 6)
                return ::testing::AssertionFailure() << std::hex << got << " at " << std::dec << x << "," << y;
        }
        return ::testing::AssertionSuccess();
    }

    // The picture record behind the global table `name`'s "data".
    const Media::MediaImage* picture(const char* name)
    {
        lua_State* L = heldState();
        lua_getglobal(L, name);
        lua_getfield(L, -1, "data");
        const auto* image = static_cast<const Media::MediaImage*>(luaL_testudata(L, -1, "ImageData"));
        lua_pop(L, 2);
        return image;
    }

    // A 20 x 20 PNG whose pixel (x, y) is red x * 10, green y * 10, opaque.
    void writeRowsPicture(const std::string& path)
    {
        std::vector<unsigned char> rgba(20 * 20 * 4);
        for (unsigned y = 0; y < 20; ++y)
            for (unsigned x = 0; x < 20; ++x) {
                unsigned char* p = &rgba[(y * 20 + x) * 4];
                p[0] = static_cast<unsigned char>(x * 10);
                p[1] = static_cast<unsigned char>(y * 10);
                p[2] = 0;
                p[3] = 255;
            }
        harness.dataDir().write(path, pictures::png(20, 20, rgba));
    }

    FirmwareHarness harness;
    DisplayAdapter screen{harness.display()};
    DisplayAdapter view{&screen};
    Vector<LuaAppCfg> apps;
};

TEST_F(LuaLcdTest, DrawingOutsideAPrintCallbackDoesNothingAndRaisesNothing)
{
    const std::string drawing = "lcd.setColor(255, 0, 0) lcd.drawFilledRectangle(0, 0, 20, 20) "
                                "lcd.drawText(0, 0, 'Hi') lcd.drawImage(0, 0, ':nothing') "
                                "lcd.setClipping(5, 5, 10, 10) return 'done'";
    EXPECT_EQ(loop(drawing), "true|done");
    EXPECT_EQ(pixel(5, 5), 0x000000u);
    EXPECT_EQ(paint("lcd.setColor(255, 0, 0) lcd.drawFilledRectangle(0, 0, 20, 20) return ..."), "true|100|80");
    EXPECT_EQ(pixel(5, 5), 0xFF0000u);
    EXPECT_EQ(pixel(20, 20), 0x000000u);
    EXPECT_EQ(harness.frame().pixelColor(kLeft - 1, kTop).rgb() & 0xFFFFFFu, 0x000000u);
}

TEST_F(LuaLcdTest, FilledRectangleBlendsTheColoursAlphaWithItsOwnAndTheColourPersists)
{
    EXPECT_EQ(paint("lcd.setColor(255, 255, 255) lcd.drawFilledRectangle(0, 0, 4, 4, 128)"), "true");
    EXPECT_EQ(pixel(1, 1), 0x808080u);
    EXPECT_EQ(paint("lcd.setColor(255, 255, 255, 128) lcd.drawFilledRectangle(10, 0, 4, 4, 128)"), "true");
    EXPECT_EQ(pixel(11, 1), 0x404040u);
    // Alpha 256 + 255 is taken modulo 256; the colour set in the first callback is still current.
    EXPECT_EQ(paint("lcd.setColor(0, 0, 255)"), "true");
    EXPECT_EQ(paint("lcd.drawFilledRectangle(20, 0, 4, 4, 511)"), "true");
    EXPECT_EQ(pixel(21, 1), 0x0000FFu);
}

TEST_F(LuaLcdTest, PictureTablesAreCutByTheirSizeAndShiftedWhenTheyStartAbove)
{
    writeRowsPicture("Apps/rows.png");
    ASSERT_EQ(loop("img = lcd.loadImage('Apps/rows.png') return img.width, img.height"), "true|20|20");
    EXPECT_EQ(paint("lcd.drawImage(10, -5, img)"), "true");
    for (int row : {0, 7, 14})
        for (int col : {0, 19})
            EXPECT_EQ(pixel(10 + col, row), static_cast<unsigned>(col * 10 << 16 | (row + 5) * 10 << 8))
                << col << "," << row;
    EXPECT_EQ(pixel(10, 15), 0x000000u);
    EXPECT_EQ(pixel(9, 0), 0x000000u);

    EXPECT_EQ(paint("lcd.setColor(0, 0, 0) lcd.drawFilledRectangle(0, 0, 100, 80) "
                    "lcd.drawImage(10, -5, {width = 10, height = img.height, data = img.data})"),
              "true");
    EXPECT_EQ(pixel(19, 0), static_cast<unsigned>(90 << 16 | 50 << 8));
    EXPECT_EQ(pixel(20, 0), 0x000000u);
    // Left of the view: the picture's column 5 comes first.
    EXPECT_EQ(paint("lcd.drawImage(-5, 30, img)"), "true");
    EXPECT_EQ(pixel(0, 30), static_cast<unsigned>(50 << 16));
}

TEST_F(LuaLcdTest, PictureTablesAreChecked)
{
    writeRowsPicture("Apps/rows.png");
    ASSERT_EQ(loop("img = lcd.loadImage('Apps/rows.png') return true"), "true|true");
    EXPECT_EQ(paint("lcd.drawImage(0, 0, 5)").rfind("false|", 0), 0u);
    EXPECT_NE(paint("lcd.drawImage(0, 0, {width = 20, height = 20, data = img.data, [1] = 0})").find("string expected"),
              std::string::npos);
    EXPECT_NE(paint("lcd.drawImage(0, 0, {width = 20, height = 20, data = {}})").find("ImageData expected"),
              std::string::npos);
    EXPECT_NE(paint("lcd.drawImage(0, 0, {width = 1.5, height = 20, data = img.data})").find("integer"),
              std::string::npos);
    EXPECT_EQ(paint("lcd.drawImage(0, 0, {width = 0, height = 20, data = img.data}) "
                    "lcd.drawImage(0, 0, {width = 20, height = 20})"),
              "true");
    EXPECT_EQ(pixel(0, 0), 0x000000u);
}

TEST_F(LuaLcdTest, PicturesAreCreatedLoadedAndNamed)
{
    EXPECT_EQ(loop("local i = lcd.createImage(480, 360) return i.width, i.height"), "true|480|360");
    EXPECT_EQ(loop("return lcd.createImage(481, 10)"),
              "false|bad argument #1 to 'createImage' (Width must be a sane value.)");
    EXPECT_EQ(loop("return lcd.createImage(10, 361)"),
              "false|bad argument #2 to 'createImage' (Height must be a sane value.)");
    EXPECT_EQ(loop("return lcd.createImage(0, 10)"),
              "false|bad argument #1 to 'createImage' (Width must be a sane value.)");
    EXPECT_EQ(paint("lcd.drawImage(0, 0, ':xyz')"), "false|Image ':xyz' not found");
    EXPECT_EQ(paint("lcd.setColor(255, 255, 255) lcd.drawImage(0, 0, ':ok')"), "true");

    harness.dataDir().write("Apps/a.bmp", pictures::bmp(8, 8, std::vector<std::string>(8, "\xff"), true));
    harness.dataDir().write("Apps/a.PNG", pictures::png(6, 4));
    harness.dataDir().write("Apps/a.jpeg", pictures::jpeg(16, 8));
    harness.dataDir().write("Apps/bad.png", "not a picture");
    EXPECT_EQ(loop("return lcd.loadImage('Apps/a.bmp'), lcd.loadImage('Apps/bad.png'), "
                   "lcd.loadImage('Apps/none.png'), lcd.loadImage('../Apps/a.PNG'), (lcd.loadImage('/etc/a.png'))"),
              "true|nil|nil|nil|nil|nil");
    EXPECT_EQ(loop("png = lcd.loadImage('Apps/a.PNG') jpg = lcd.loadImage('./Apps/a.jpeg') "
                   "return png.width, png.height, jpg.width, jpg.height"),
              "true|6|4|16|8");
    ASSERT_NE(picture("png"), nullptr);
    EXPECT_EQ(picture("png")->bpp, 32);
    ASSERT_NE(picture("jpg"), nullptr);
    EXPECT_EQ(picture("jpg")->bpp, 24);
}

TEST_F(LuaLcdTest, NewPicturesStartCleared)
{
    // A picture painted white and freed leaves its pool block to the next one of its size.
    ASSERT_EQ(paint("local old = lcd.createImage(64, 64) local r = lcd.renderer(old) "
                    "lcd.setColor(255, 255, 255) r:addPoint(0, 0) r:addPoint(64, 0) r:addPoint(64, 64) "
                    "r:addPoint(0, 64) r:renderPolygon()"),
              "true");
    ASSERT_EQ(loop("collectgarbage() collectgarbage() fresh = lcd.createImage(64, 64) return true"), "true|true");
    const Media::MediaImage* image = picture("fresh");
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->bpp, 32);
    const std::vector<unsigned char> zeros(64 * 64 * 4, 0);
    EXPECT_EQ(std::memcmp(image->pixels, zeros.data(), zeros.size()), 0);
}

TEST_F(LuaLcdTest, TextSizesFollowTheFaces)
{
    EXPECT_EQ(loop("local t = {} for f = 0, 4 do t[#t + 1] = lcd.getTextHeight(f) end return table.concat(t, ',')"),
              "true|18,18,22,12,40");
    const std::string whole = std::to_string(Font::getFontWidth(FONT_BOLD, "Wide text", -1));
    const std::string two = std::to_string(Font::getFontWidth(FONT_BOLD, "Wi", -1));
    EXPECT_EQ(loop("return lcd.getTextWidth(1, 'Wide text', 2), lcd.getTextWidth(1, 'Wide text', -7), "
                   "lcd.getTextWidth(1, 'Wide text'), lcd.getTextWidth(1, 'Wide text', -65536)"),
              "true|" + two + "|" + whole + "|" + whole + "|" + whole);
    EXPECT_EQ(loop("return lcd.width, lcd.height"), "true|320|240");
}

TEST_F(LuaLcdTest, ClippingMovesTheViewInsideItsParent)
{
    // The view's parent is the whole screen: (50, 70) there is (10, 10) of the view.
    EXPECT_EQ(paint("lcd.setClipping(50, 70, 20, 20) lcd.setColor(0, 255, 0) lcd.drawFilledRectangle(0, 0, 100, 100)"),
              "true");
    EXPECT_EQ(pixel(10, 10), 0x00FF00u);
    EXPECT_EQ(pixel(29, 29), 0x00FF00u);
    EXPECT_EQ(pixel(30, 30), 0x000000u);
    EXPECT_EQ(pixel(9, 9), 0x000000u);
    // 65546 wide saturates (it does not wrap round to 10) and is clipped to the parent; reset
    // covers the whole parent again.
    EXPECT_EQ(paint("lcd.setClipping(0, 100, 65546, 10) lcd.setColor(255, 0, 0) lcd.drawFilledRectangle(0, 0, 400, 5) "
                    "lcd.resetClipping() lcd.drawPoint(3, 4)"),
              "true");
    EXPECT_EQ(pixel(-kLeft, 40), 0xFF0000u);
    EXPECT_EQ(pixel(319 - kLeft, 40), 0xFF0000u);
    EXPECT_EQ(pixel(3 - kLeft, 4 - kTop), 0xFF0000u);
}

TEST_F(LuaLcdTest, EllipseIsThirtyChordsClosingOnItsStart)
{
    EXPECT_EQ(paint("lcd.setColor(255, 255, 0) lcd.drawEllipse(50, 50, 20, 10)"), "true");
    for (auto p : {std::make_pair(70, 50), std::make_pair(50, 60), std::make_pair(30, 50), std::make_pair(50, 40)})
        EXPECT_EQ(pixel(p.first, p.second), 0xFFFF00u) << p.first << "," << p.second;
    EXPECT_EQ(pixel(50, 50), 0x000000u);
    EXPECT_EQ(pixel(71, 50), 0x000000u);
}

TEST_F(LuaLcdTest, RendererCollectsAtMost256ClampedPoints)
{
    // One point draws nothing.
    EXPECT_EQ(paint("lcd.setColor(255, 255, 255) local r = lcd.renderer() r:addPoint(5, 5) r:renderPolygon() "
                    "r:renderPolyline(4)"),
              "true");
    EXPECT_EQ(pixel(5, 5), 0x000000u);
    // A triangle in the top left corner filled out to 256 points; the next 44 would cover the rest.
    EXPECT_EQ(paint("local r = lcd.renderer() r:addPoint(0, 0) r:addPoint(10, 0) r:addPoint(0, 10) "
                    "for i = 4, 256 do r:addPoint(0, 0) end "
                    "for i = 1, 44 do r:addPoint(i % 2 == 0 and 0 or 90, 70) end r:renderPolygon()"),
              "true");
    EXPECT_TRUE(shaded(2, 2, 0xFFFFFFu));
    EXPECT_EQ(pixel(40, 60), 0x000000u);
    // (20000, 10000) is stored as (10000, 10000): the edge from the origin runs at 45 degrees.
    EXPECT_EQ(paint("local r = lcd.renderer() r:addPoint(0, 0) r:addPoint(20000, 10000) r:addPoint(0, 20000) "
                    "r:renderPolygon()"),
              "true");
    EXPECT_TRUE(shaded(40, 50, 0xFFFFFFu));
    EXPECT_EQ(pixel(50, 30), 0x000000u);
}

TEST_F(LuaLcdTest, RendererDrawsOnlyInPrintCallbacksAndChecksItsClipping)
{
    EXPECT_EQ(loop("r = lcd.renderer() r:addPoint(0, 0) r:addPoint(30, 0) r:addPoint(30, 30) r:addPoint(0, 30) "
                   "lcd.setColor(255, 255, 255) r:renderPolygon() r:renderPolyline(3) return true"),
              "true|true");
    EXPECT_EQ(pixel(10, 10), 0x000000u);
    EXPECT_EQ(paint("lcd.setColor(255, 255, 255) r:renderPolygon(0.5)"), "true");
    EXPECT_TRUE(shaded(10, 10, 0x7F7F7Fu));

    struct Case {
        const char* args;
        const char* result;
    };
    const Case cases[] = {
        {"480, 360, 480, 360", "true"},
        {"-160, -120, 0.5, 0.5", "true"},
        {"481, 0, 10, 10", "false|bad argument #1 to 'setClipping' (X must be a sane value.)"},
        {"-161, 0, 10, 10", "false|bad argument #1 to 'setClipping' (X must be a sane value.)"},
        {"0, 361, 10, 10", "false|bad argument #2 to 'setClipping' (Y must be a sane value.)"},
        {"0, -121, 10, 10", "false|bad argument #2 to 'setClipping' (Y must be a sane value.)"},
        {"0, 0, 0, 10", "false|bad argument #3 to 'setClipping' (Width must be a sane value.)"},
        {"0, 0, 481, 10", "false|bad argument #3 to 'setClipping' (Width must be a sane value.)"},
        {"0, 0, 10, 0", "false|bad argument #4 to 'setClipping' (Height must be a sane value.)"},
        {"0, 0, 10, 360.5", "false|bad argument #4 to 'setClipping' (Height must be a sane value.)"},
        {"0/0, 0, 10, 10", "false|bad argument #1 to 'setClipping' (X must be a sane value.)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loop(std::string("return r:setClipping(") + c.args + ")"), c.result) << c.args;
    EXPECT_NE(loop("return r.addPoint({}, 1, 2)").find("Renderer expected"), std::string::npos);
}

TEST_F(LuaLcdTest, PictureRendererKeepsItsPixelsAliveAfterTheTableDropsThem)
{
    ASSERT_EQ(loop("img = lcd.createImage(20, 20) r = lcd.renderer(img) "
                   "seen = setmetatable({img.data}, {__mode = 'v'}) img.data = nil collectgarbage() "
                   "r:addPoint(0, 0) r:addPoint(20, 0) r:addPoint(20, 20) r:addPoint(0, 20) return seen[1] ~= nil"),
              "true|true");
    EXPECT_EQ(paint("lcd.setColor(255, 0, 255) r:renderPolygon() "
                    "lcd.drawImage(0, 0, {width = 20, height = 20, data = seen[1]})"),
              "true");
    EXPECT_TRUE(shaded(10, 10, 0xFF00FFu));
    // Once the renderer goes, so does the picture.
    // The renderer's finalizer runs after the collection that found it, the picture goes with the next.
    EXPECT_EQ(loop("r = nil return true"), "true|true");
    EXPECT_EQ(loop("return true"), "true|true");
    EXPECT_EQ(loop("return seen[1] == nil"), "true|true");
}

TEST_F(LuaLcdTest, ReleasedObjectsCalledAgainDoNothing)
{
    EXPECT_EQ(loop("img = lcd.createImage(20, 20) r = lcd.renderer(img) r:addPoint(0, 0) r:addPoint(20, 0) "
                   "r:addPoint(20, 20) getmetatable(img.data).__gc(img.data) r:__gc() r:__gc() "
                   "r:addPoint(1, 1) r:reset() r:resetClipping() return true"),
              "true|true");
    EXPECT_EQ(paint("r:renderPolygon() r:renderPolyline(2) lcd.drawImage(0, 0, img) return true"), "true|true");
    EXPECT_EQ(pixel(10, 5), 0x000000u);
}

// The library's finalizers stay under the watchdog, even when an application replaces them.
TEST_F(LuaLcdTest, ReplacedLibraryFinalizersAreStillKilled)
{
    // The steps run back to back, without the firmware's sleep in which a collection left to its
    // thread ends, and the finalizer is looked for at the very next step.
    LuaCollector::setPatientForTest(true);
    for (const char* object : {"lcd.renderer()", "lcd.createImage(2, 2).data"}) {
        SCOPED_TRACE(object);
        Lua::close();
        SetUp();
        // Found by the collection that ends the step, it runs at the next as the application's own.
        EXPECT_EQ(loop(std::string("local o = ") + object + " getmetatable(o).__gc = function() while true do end end "
                                                            "o = nil collectgarbage('step') return true"),
                  "true|true");
        Lua::runStep(Lua::APP_LOOP, 0);
        EXPECT_EQ(Lua::getAppById(id())->status, 4);
        EXPECT_FALSE(Lua::isDisabled());
    }
    LuaCollector::setPatientForTest(false);
}

// As in the program, pictures load on the loading threads: the call waits for its picture within
// its wall bound and gets it. One on a share that stops answering gets nothing once that bound has
// passed, the call ends as any wait past it does (cut short at the step's bound, or stopped), and
// the firmware's thread was held no longer than that bound (printed; checked with room for a
// sanitizer's pace).
TEST_F(LuaLcdTest, PicturesLoadOnTheLoadingThreadsWithinTheCallsBound)
{
    harness.loadPicturesInline(false);
    harness.dataDir().write("Apps/a.PNG", pictures::png(6, 4));
    EXPECT_EQ(loop("local p = lcd.loadImage('Apps/a.PNG') return p.width, p.height"), "true|6|4");

    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    const std::string bytes = pictures::png(40, 30);
    FILE* out = std::fopen((source.path().toStdString() + "/pic.png").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
    HoldingShare share(source.path().toStdString(), harness.dataDir().path() + "/Apps/share");
    SKIP_WITHOUT_SHARE(share);
    share.hold();
    const auto start = std::chrono::steady_clock::now();
    const std::string held = loop("held = lcd.loadImage('Apps/share/pic.png') return held");
    const double heldMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    share.release();
    std::printf("an application's picture on a hung share: %s after %.1f ms\n", held.c_str(), heldMs);
    // Its wall bound passed, the call ends as a file call past it does: it never got the picture.
    const Lua::AppData* record = Lua::getAppById(id());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(held == "true|nil" || held == "not run" || record->status == 4) << held;
    EXPECT_LT(heldMs, 1000.0);
    lua_getglobal(heldState(), "held");
    EXPECT_TRUE(lua_isnil(heldState(), -1));
    lua_pop(heldState(), 1);
}

} // namespace
