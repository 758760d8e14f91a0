// The applications' drawing library "lcd": drawing through the print callback's view, pictures
// (ImageData) and the anti-aliased Renderer.
#include "base/FileHelpers.h"
#include "base/String.h"
#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "graphics/Media.h"
#include "graphics/PictureLoader.h"
#include "graphics/Poly.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaPaths.h"
#include "lua/libs/LuaNumbers.h"

#include "lua/state/LuaApi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>


namespace {

const char* const kImageMeta = "ImageData";
const char* const kRendererMeta = "Renderer";

constexpr lua_Integer kMaxImageWidth = 480;
constexpr lua_Integer kMaxImageHeight = 360;
constexpr double kMaxPoint = 10000.0;
constexpr int kEllipseChords = 30;
// Estimated cost of decoding a picture per pixel, in nanoseconds, charged to the call's budget.
constexpr uint64_t kDecodePixelNs = 6;
// What a picture's wait may be moved on by in all for a busy machine: the backstop.
constexpr uint64_t kMostMachineNs = uint64_t(Lua::kBackstopMs) * 1000000;

static_assert(alignof(Media::MediaImage) <= alignof(double), "userdata alignment");

// A renderer's userdata. The shape lives in `storage` until the finalizer releases it.
struct Renderer {
    Poly* poly;
    int tableRef;
    int dataRef;
    const Media::MediaImage* picture;
    const unsigned char* pixels;
    alignas(Poly) unsigned char storage[sizeof(Poly)];
};
static_assert(alignof(Renderer) <= alignof(double), "userdata alignment");

LUA_NEEDS_STATE int intArg(lua_State* L, int arg)
{
    return saturate<int>(luaL_checkinteger(L, arg));
}

LUA_NEEDS_STATE unsigned unsignedArg(lua_State* L, int arg)
{
    return saturate<unsigned>(luaL_checkinteger(L, arg));
}

LUA_NEEDS_STATE Font_Enum fontArg(lua_State* L, int arg)
{
    return static_cast<Font_Enum>(saturate<unsigned>(luaL_optinteger(L, arg, FONT_NORMAL)));
}

unsigned char lowByte(lua_Integer value)
{
    return static_cast<unsigned char>(value & 0xFF);
}

LUA_NEEDS_STATE int pushColor(lua_State* L, ColorRole role)
{
    const unsigned colour = GetColor(role);
    lua_pushinteger(L, colour & 0xFF);
    lua_pushinteger(L, (colour >> 8) & 0xFF);
    lua_pushinteger(L, (colour >> 16) & 0xFF);
    return 3;
}

// Pushes {width, height, data} with an empty picture record in "data"; answers the record.
LUA_NEEDS_STATE Media::MediaImage* pushImageTable(lua_State* L, lua_Integer width, lua_Integer height)
{
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, width);
    lua_setfield(L, -2, "width");
    lua_pushinteger(L, height);
    lua_setfield(L, -2, "height");
    Media::MediaImage* picture = new (lua_newuserdata(L, sizeof(Media::MediaImage))) Media::MediaImage();
    luaL_setmetatable(L, kImageMeta);
    lua_setfield(L, -2, "data");
    return picture;
}

LUA_NEEDS_STATE bool isKey(lua_State* L, int index, const char* name)
{
    return std::strcmp(lua_tostring(L, index), name) == 0;
}

LUA_NEEDS_STATE int lcdSetColor(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const unsigned char r = lowByte(luaL_checkinteger(L, 1));
    const unsigned char g = lowByte(luaL_checkinteger(L, 2));
    const unsigned char b = lowByte(luaL_checkinteger(L, 3));
    const unsigned char a = lowByte(luaL_optinteger(L, 4, 255));
    lcd->setColor(r, g, b, a);
    return 0;
}

LUA_NEEDS_STATE int lcdDrawPoint(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const int x = intArg(L, 1);
    const int y = intArg(L, 2);
    lcd->setPixel(x, y);
    return 0;
}

LUA_NEEDS_STATE int lcdDrawLine(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const int x1 = intArg(L, 1);
    const int y1 = intArg(L, 2);
    const int x2 = intArg(L, 3);
    const int y2 = intArg(L, 4);
    lcd->line(x1, y1, x2, y2, false);
    return 0;
}

LUA_NEEDS_STATE int lcdDrawText(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const int x = intArg(L, 1);
    const int y = intArg(L, 2);
    const char* text = luaL_checkstring(L, 3);
    lcd->string(x, y, text, fontArg(L, 4));
    return 0;
}

LUA_NEEDS_STATE int lcdDrawRectangle(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const int x = intArg(L, 1);
    const int y = intArg(L, 2);
    const unsigned w = unsignedArg(L, 3);
    const unsigned h = unsignedArg(L, 4);
    const unsigned radius = saturate<unsigned>(luaL_optinteger(L, 5, 0));
    lcd->rectangle(x, y, w, h, radius);
    return 0;
}

LUA_NEEDS_STATE int lcdDrawFilledRectangle(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const int x = intArg(L, 1);
    const int y = intArg(L, 2);
    const int w = intArg(L, 3);
    const int h = intArg(L, 4);
    const unsigned char alpha = lowByte(luaL_optinteger(L, 5, 255));
    lcd->bitmap(nullptr, x, y, w, h, alpha, 8);
    return 0;
}

LUA_NEEDS_STATE int lcdDrawCircle(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const int x = intArg(L, 1);
    const int y = intArg(L, 2);
    const unsigned r = unsignedArg(L, 3);
    lcd->circle(x, y, r);
    return 0;
}

// One point of the outline: the centre plus the rounded radius offset, saturated into an int.
int ellipseCoordinate(int centre, float offset)
{
    return saturate<int>(static_cast<long long>(centre) + static_cast<long long>(std::floor(offset + 0.5f)));
}

LUA_NEEDS_STATE int lcdDrawEllipse(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const int x = intArg(L, 1);
    const int y = intArg(L, 2);
    const float rx = static_cast<float>(unsignedArg(L, 3));
    const float ry = static_cast<float>(unsignedArg(L, 4));
    const float step = 12.0f * 3.14159265f / 180.0f;
    int fromX = saturate<int>(static_cast<long long>(x) + static_cast<long long>(rx));
    int fromY = y;
    for (int k = 1; k <= kEllipseChords; ++k) {
        const float angle = step * static_cast<float>(k);
        const int toX = ellipseCoordinate(x, rx * std::cos(angle));
        const int toY = ellipseCoordinate(y, ry * std::sin(angle));
        lcd->line(fromX, fromY, toX, toY, false);
        fromX = toX;
        fromY = toY;
    }
    return 0;
}

LUA_NEEDS_STATE int lcdDrawNumber(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const int x = intArg(L, 1);
    const int y = intArg(L, 2);
    const int value = intArg(L, 3);
    lcd->number(value, x, y, fontArg(L, 4), nullptr);
    return 0;
}

// A picture table: its pairs are walked with the checks of the keys and values, then the picture
// is drawn through a child view that the table's size cuts.
LUA_NEEDS_STATE void drawImageTable(lua_State* L, DisplayAdapter* lcd, int x, int y, unsigned char opacity)
{
    luaL_checktype(L, 3, LUA_TTABLE);
    lua_Integer width = 0;
    lua_Integer height = 0;
    const Media::MediaImage* picture = nullptr;
    lua_pushnil(L);
    while (lua_next(L, 3) != 0) {
        const int value = lua_gettop(L);
        luaL_checktype(L, value - 1, LUA_TSTRING);
        if (isKey(L, value - 1, "width"))
            width = luaL_checkinteger(L, value);
        else if (isKey(L, value - 1, "height"))
            height = luaL_checkinteger(L, value);
        else if (isKey(L, value - 1, "data"))
            picture = static_cast<const Media::MediaImage*>(luaL_checkudata(L, value, kImageMeta));
        lua_pop(L, 1);
    }
    if (width <= 0 || height <= 0 || !picture || !picture->pixels || picture->bpp == 0 || picture->width == 0
        || picture->height == 0)
        return;
    DisplayAdapter child(lcd);
    child.setDimensions(saturate<short>(x), saturate<short>(std::max(y, 0)), saturate<unsigned short>(width),
                        saturate<unsigned short>(height));
    child.bitmap(picture->pixels, std::min(x, 0), std::min(y, 0), saturate<int>(picture->width),
                 saturate<int>(picture->height), opacity, picture->bpp);
}

LUA_NEEDS_STATE int lcdDrawImage(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const int x = intArg(L, 1);
    const int y = intArg(L, 2);
    const unsigned char opacity = saturate<unsigned char>(luaL_optinteger(L, 4, 255));
    if (lua_type(L, 3) != LUA_TSTRING) {
        drawImageTable(L, lcd, x, y, opacity);
        return 0;
    }
    const char* name = lua_tostring(L, 3);
    const Image* image = getInternalImage(name);
    if (!image)
        return luaL_error(L, "Image '%s' not found", name);
    lcd->bitmap(image->data, x, y, image->width, image->height, opacity, image->bpp);
    return 0;
}

// The picture is read and decoded on a loading thread (PictureLoader.h), never on the step, and
// its work is charged to the call's budget (its named pixels before they are decoded). The call
// waits for it at most what is left of its wall bound, as for its file calls: one not there by
// then (a share that stopped answering) ends the call as any wait past that bound does, and its
// load is dropped.
LUA_NEEDS_STATE int lcdLoadImage(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    if (LuaPaths::namesNoFile(path))
        return 0;
    Media::MediaImage* picture = pushImageTable(L, 0, 0);
    PictureLoader::Request request;
    request.path = path;
    request.applicationPath = true;
    // Its held loads count against the application whose code runs.
    request.application = finalizerOwner();
    // Its share is the running instance's: what an earlier one left held is not waited for.
    request.instance = Lua::instanceOf(request.application);
    // Pixels are charged before they are decoded: a picture larger than the call's budget is not.
    request.maxPixels = budgetLeft() / kDecodePixelNs + 1;
    PictureLoader::Load load;
    // Handing the load over may wait for loading threads woken before that have not had a
    // processor yet (the condition variable's signal waits for them): a busy machine's time, no
    // part of the call's wall time, and none of its work.
    const auto handOver = std::chrono::steady_clock::now();
    const uint64_t handOverCpu = threadCpuTime();
    const bool started = load.start(request);
    const auto handedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - handOver);
    chargeOutsideWait(static_cast<uint64_t>(handedNs.count()), 0, false, threadCpuTime() - handOverCpu);
    if (!started)
        return 0;
    // The wait is no work of the call's: it is bounded as the call's file calls are, by what is
    // left of its wall bound, and what the loading thread waited for a processor meanwhile is a
    // busy machine's, moved off that bound as theirs is.
    PictureLoader::Load::Waited waited;
    if (!load.done()) {
        const uint64_t cpu = threadCpuTime();
        load.waitFor(wallTimeLeft(), kMostMachineNs, &waited);
        chargeOutsideWait(waited.wallNs, waited.wallNs - waited.machineNs, false, threadCpuTime() - cpu);
    }
    if (!load.done())
        raiseWallBound(L, waited.wallNs - waited.machineNs);
    // The decoding's work is the call's, wherever it ran: charged before the picture is handed
    // to the application, so that a call the charge ends frees it with its record here.
    Media::MediaImage decoded;
    load.take(&decoded);
    const uint64_t pixels =
        std::max<uint64_t>(load.namedPixels(), static_cast<uint64_t>(decoded.width) * decoded.height);
    const uint64_t work = std::max<uint64_t>(load.cpuNs(), pixels * kDecodePixelNs);
    chargeTime(L, work);
    chargeBudget(L, work);
    const int result = load.result();
    std::swap(picture->pixels, decoded.pixels);
    picture->width = decoded.width;
    picture->height = decoded.height;
    picture->bpp = decoded.bpp;
    if (result != 0 || !picture->pixels || picture->width == 0 || picture->height == 0) {
        picture->reset();
        return 0;
    }
    lua_pushinteger(L, picture->width);
    lua_setfield(L, -2, "width");
    lua_pushinteger(L, picture->height);
    lua_setfield(L, -2, "height");
    return 1;
}

LUA_NEEDS_STATE int lcdCreateImage(lua_State* L)
{
    const lua_Integer width = luaL_checkinteger(L, 1);
    luaL_argcheck(L, width >= 1 && width <= kMaxImageWidth, 1, "Width must be a sane value.");
    const lua_Integer height = luaL_checkinteger(L, 2);
    luaL_argcheck(L, height >= 1 && height <= kMaxImageHeight, 2, "Height must be a sane value.");
    Media::MediaImage* picture = pushImageTable(L, width, height);
    picture->pixels = Media::createImage(static_cast<int>(width), static_cast<int>(height), 32);
    if (!picture->pixels)
        return 0;
    picture->width = static_cast<unsigned>(width);
    picture->height = static_cast<unsigned>(height);
    picture->bpp = 32;
    // Pool memory may still hold another application's pictures.
    std::memset(picture->pixels, 0, static_cast<size_t>(width * height * 4));
    return 1;
}

LUA_NEEDS_STATE int lcdGetTextHeight(lua_State* L)
{
    const Font_Enum font = static_cast<Font_Enum>(saturate<unsigned>(luaL_checkinteger(L, 1)));
    lua_pushinteger(L, Font::getFontHeight(font));
    return 1;
}

LUA_NEEDS_STATE int lcdGetTextWidth(lua_State* L)
{
    const Font_Enum font = static_cast<Font_Enum>(saturate<unsigned>(luaL_checkinteger(L, 1)));
    const char* text = luaL_checkstring(L, 2);
    const short n = saturate<short>(luaL_optinteger(L, 3, -1));
    lua_pushinteger(L, static_cast<short>(Font::getFontWidth(font, text, n)));
    return 1;
}

LUA_NEEDS_STATE int lcdGetBgColor(lua_State* L)
{
    return pushColor(L, CR_BACKGROUND);
}

LUA_NEEDS_STATE int lcdGetFgColor(lua_State* L)
{
    return pushColor(L, CR_HIGHLIGHT);
}

LUA_NEEDS_STATE int lcdSetClipping(lua_State* L)
{
    DisplayAdapter* lcd = Lua::lcd;
    if (!lcd)
        return 0;
    const short x = saturate<short>(luaL_checkinteger(L, 1));
    const short y = saturate<short>(luaL_checkinteger(L, 2));
    const unsigned short w = saturate<unsigned short>(luaL_checkinteger(L, 3));
    const unsigned short h = saturate<unsigned short>(luaL_checkinteger(L, 4));
    lcd->setDimensions(x, y, w, h);
    return 0;
}

LUA_NEEDS_STATE int lcdResetClipping(lua_State*)
{
    if (Lua::lcd)
        Lua::lcd->resetDimensions();
    return 0;
}

LUA_NEEDS_STATE int lcdRenderer(lua_State* L)
{
    const Media::MediaImage* picture = nullptr;
    if (lua_type(L, 1) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            const int value = lua_gettop(L);
            luaL_checktype(L, value - 1, LUA_TSTRING);
            if (isKey(L, value - 1, "data"))
                picture = static_cast<const Media::MediaImage*>(luaL_checkudata(L, value, kImageMeta));
            lua_pop(L, 1);
        }
    }
    Renderer* renderer = static_cast<Renderer*>(lua_newuserdata(L, sizeof(Renderer)));
    renderer->poly = nullptr;
    renderer->tableRef = Lua::kNoRef;
    renderer->dataRef = Lua::kNoRef;
    renderer->picture = picture;
    renderer->pixels = picture ? picture->pixels : nullptr;
    if (picture) {
        lua_pushvalue(L, 1);
        renderer->tableRef = luaL_ref(L, LUA_REGISTRYINDEX);
        // The picture itself, so that dropping the table's "data" cannot free pixels in use.
        lua_pushliteral(L, "data");
        lua_rawget(L, 1);
        renderer->dataRef = luaL_ref(L, LUA_REGISTRYINDEX);
        renderer->poly = new (renderer->storage) Poly(picture, renderer->tableRef);
    } else {
        renderer->poly = new (renderer->storage) Poly();
    }
    luaL_setmetatable(L, kRendererMeta);
    return 1;
}

// The renderer of argument 1; null once its finalizer has run.
LUA_NEEDS_STATE Renderer* checkRenderer(lua_State* L)
{
    return static_cast<Renderer*>(luaL_checkudata(L, 1, kRendererMeta));
}

// Binds a live renderer to its target for one render: a picture renderer only while its
// picture still holds the pixels it was made with.
Poly* boundShape(Renderer* renderer, DisplayAdapter* lcd)
{
    if (!lcd || !renderer->poly)
        return nullptr;
    if (renderer->picture) {
        if (!renderer->pixels || renderer->picture->pixels != renderer->pixels)
            return nullptr;
    } else {
        renderer->poly->setDisplay(lcd);
    }
    return renderer->poly;
}

LUA_NEEDS_STATE float pointCoordinate(lua_State* L, int arg)
{
    const double value = luaL_checknumber(L, arg);
    return static_cast<float>(std::isnan(value) ? value : std::max(-kMaxPoint, std::min(kMaxPoint, value)));
}

LUA_NEEDS_STATE int rendererRenderPolygon(lua_State* L)
{
    Renderer* renderer = checkRenderer(L);
    const float opacity = toFloat(luaL_optnumber(L, 2, 1.0));
    if (Poly* shape = boundShape(renderer, Lua::lcd)) {
        shape->setOpacity(opacity);
        shape->renderPolygon(Lua::lcd->getColor());
    }
    return 0;
}

LUA_NEEDS_STATE int rendererSetClipping(lua_State* L)
{
    Renderer* renderer = checkRenderer(L);
    const double x = luaL_checknumber(L, 2);
    luaL_argcheck(L, x >= -160 && x <= 480, 2, "X must be a sane value.");
    const double y = luaL_checknumber(L, 3);
    luaL_argcheck(L, y >= -120 && y <= 360, 3, "Y must be a sane value.");
    const double w = luaL_checknumber(L, 4);
    luaL_argcheck(L, w > 0 && w <= 480, 4, "Width must be a sane value.");
    const double h = luaL_checknumber(L, 5);
    luaL_argcheck(L, h > 0 && h <= 360, 5, "Height must be a sane value.");
    if (renderer->poly)
        renderer->poly->setClipping(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                    static_cast<float>(h));
    return 0;
}

LUA_NEEDS_STATE int rendererResetClipping(lua_State* L)
{
    Renderer* renderer = checkRenderer(L);
    if (renderer->poly)
        renderer->poly->resetClipping();
    return 0;
}

LUA_NEEDS_STATE int rendererRenderPolyline(lua_State* L)
{
    Renderer* renderer = checkRenderer(L);
    const float width = toFloat(luaL_checknumber(L, 2));
    const float opacity = toFloat(luaL_optnumber(L, 3, 1.0));
    if (Poly* shape = boundShape(renderer, Lua::lcd)) {
        shape->setOpacity(opacity);
        shape->renderPolyline(width, Lua::lcd->getColor());
    }
    return 0;
}

LUA_NEEDS_STATE int rendererAddPoint(lua_State* L)
{
    Renderer* renderer = checkRenderer(L);
    const float x = pointCoordinate(L, 2);
    const float y = pointCoordinate(L, 3);
    if (renderer->poly)
        renderer->poly->addPoint(x, y);
    return 0;
}

LUA_NEEDS_STATE int rendererReset(lua_State* L)
{
    Renderer* renderer = checkRenderer(L);
    if (renderer->poly)
        renderer->poly->reset();
    return 0;
}

// Also reachable from the application through the metatable: a second call finds nothing left.
LUA_NEEDS_STATE int rendererGc(lua_State* L)
{
    Renderer* renderer = checkRenderer(L);
    if (!renderer->poly)
        return 0;
    renderer->poly->~Poly();
    renderer->poly = nullptr;
    luaL_unref(L, LUA_REGISTRYINDEX, renderer->tableRef);
    luaL_unref(L, LUA_REGISTRYINDEX, renderer->dataRef);
    renderer->tableRef = Lua::kNoRef;
    renderer->dataRef = Lua::kNoRef;
    renderer->picture = nullptr;
    renderer->pixels = nullptr;
    return 0;
}

LUA_NEEDS_STATE int imageGc(lua_State* L)
{
    static_cast<Media::MediaImage*>(luaL_checkudata(L, 1, kImageMeta))->reset();
    return 0;
}

} // namespace

const luaL_Reg Lua::lcdlib[] = {
    {"setColor", lcdSetColor},
    {"drawPoint", lcdDrawPoint},
    {"drawLine", lcdDrawLine},
    {"drawText", lcdDrawText},
    {"drawRectangle", lcdDrawRectangle},
    {"drawFilledRectangle", lcdDrawFilledRectangle},
    {"drawCircle", lcdDrawCircle},
    {"drawEllipse", lcdDrawEllipse},
    {"drawNumber", lcdDrawNumber},
    {"drawImage", lcdDrawImage},
    {"loadImage", lcdLoadImage},
    {"createImage", lcdCreateImage},
    {"getTextHeight", lcdGetTextHeight},
    {"getTextWidth", lcdGetTextWidth},
    {"getBgColor", lcdGetBgColor},
    {"getFgColor", lcdGetFgColor},
    {"setClipping", lcdSetClipping},
    {"resetClipping", lcdResetClipping},
    {"renderer", lcdRenderer},
    {nullptr, nullptr},
};

const luaL_Reg Lua::renderer_meta[] = {
    {"renderPolygon", rendererRenderPolygon},
    {"setClipping", rendererSetClipping},
    {"resetClipping", rendererResetClipping},
    {"renderPolyline", rendererRenderPolyline},
    {"addPoint", rendererAddPoint},
    {"reset", rendererReset},
    {"__gc", rendererGc},
    {nullptr, nullptr},
};

LUA_NEEDS_STATE int Lua::luaopen_lcd(lua_State* L)
{
    luaL_newmetatable(L, kImageMeta);
    lua_pushcfunction(L, imageGc);
    lua_setfield(L, -2, "__gc");
    guardMetatable(L, -1);
    lua_pop(L, 1);
    luaL_newmetatable(L, kRendererMeta);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_setfuncs(L, renderer_meta, 0);
    guardMetatable(L, -1);
    lua_pop(L, 1);
    luaL_newlib(L, lcdlib);
    lua_pushinteger(L, 320);
    lua_setfield(L, -2, "width");
    lua_pushinteger(L, 240);
    lua_setfield(L, -2, "height");
    return 1;
}
