// The applications' "gps" library: points in 64-bit coordinates, great-circle arithmetic and the
// Web Mercator pixels of map tiles. Numbers it returns are rounded to 32-bit floats, the width of
// the firmware's Lua numbers.
#include "lua/state/Lua.h"
#include "lua/libs/LuaNumbers.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "settings/Config.h"

#include "lua/state/LuaApi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const kPointMeta = "GpsPoint";
const char* const kDataMeta = "GpsData";

// Metres; the great-circle functions add an altitude to it, so altitudes in a GpsPoint count as
// metres too.
constexpr double kEarthRadius = 6378137.0;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// Half the width of the world in pixels at zoom 21: 256 * 2^21 / 2 = 2^28. The next constant is
// this one divided by pi, so the two must change together.
constexpr double kHalfWorld = 268435456.0;
constexpr double kPixelsPerRadian = 85445659.44705395;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMercatorLimit = 85.05113;
// Ground size of one pixel at the equator when the whole world is 256 pixels wide: 2 * pi *
// 6378137 / 256.
constexpr float kMetresPerPixel = 156543.03f;
constexpr double kSmallOffset = 0.001;
constexpr int kMaxZoom = 21;
constexpr unsigned char kGpsType = 9;
constexpr unsigned char kSouthOrWest = 0x02;

// Latitude and longitude are in degrees, north and east positive, kept as doubles because a float
// near 48 degrees moves in steps of about 0.4 m.
struct GpsPoint {
    double lat;
    double lon;
    float alt;
};

// Leaves the new userdata on top of the stack, so a caller can return 1 straight after it. Lua
// owns the memory.
LUA_NEEDS_STATE GpsPoint* newPoint(lua_State* L, double lat, double lon, float alt)
{
    GpsPoint* point = static_cast<GpsPoint*>(lua_newuserdata(L, sizeof(GpsPoint)));
    point->lat = lat;
    point->lon = lon;
    point->alt = alt;
    luaL_setmetatable(L, kPointMeta);
    return point;
}

// Raises a Lua error when the argument is not a point, so callers use the result without a null
// check.
LUA_NEEDS_STATE GpsPoint* checkPoint(lua_State* L, int arg)
{
    return static_cast<GpsPoint*>(luaL_checkudata(L, arg, kPointMeta));
}

LUA_NEEDS_STATE void pushNumber(lua_State* L, double value)
{
    lua_pushnumber(L, toFloat(value));
}

// A coordinate given as a decimal text or as a number.
LUA_NEEDS_STATE double coordinateArg(lua_State* L, int arg)
{
    // Text is parsed as a double and skips the number check: parsing stops at the first character
    // that does not fit, and text with no number at its start gives 0 rather than an error.
    if (lua_type(L, arg) == LUA_TSTRING)
        return std::strtod(lua_tostring(L, arg), nullptr);
    return luaL_checknumber(L, arg);
}

// Pixels of zoom 21 in one pixel of the zoom of argument `arg` (clamped to 1 ... 21).
LUA_NEEDS_STATE double zoomScale(lua_State* L, int arg)
{
    const lua_Integer zoom = std::max<lua_Integer>(1, std::min<lua_Integer>(kMaxZoom, luaL_checkinteger(L, arg)));
    // Each zoom level below 21 doubles the result: 1 at zoom 21, 2 at zoom 20, 1048576 at zoom 1.
    return std::ldexp(1.0, static_cast<int>(kMaxZoom - zoom));
}

// The degrees of a GPS telemetry word.
double gpsDegrees(const Telemetry& item)
{
    // The low 16 bits hold thousandths of a minute, the next 8 whole degrees, the 5 above them
    // 32nds of a thousandth. 0x00307530 is 48 degrees and 30000 thousandths: 48 + (960000 / 60000)
    // / 32 = 48.5. The sign is kept apart, in a bit of decimals.
    const uint32_t word = static_cast<uint32_t>(item.value);
    const double minutes1000 = word & 0xFFFF;
    const double degrees = (word >> 16) & 0xFF;
    const double extra = (word >> 24) & 0x1F;
    const double value = degrees + ((minutes1000 * 32 + extra) / 60000) / 32;
    return (item.decimals & kSouthOrWest) ? -value : value;
}

bool hasGpsValue(const Telemetry& item)
{
    return (item.id != 0 || item.param != 0) && item.dataType == kGpsType && item.age != 255;
}

// The other point of a distance or bearing from argument `arg` on: two numbers, two texts or a
// point.
LUA_NEEDS_STATE void otherArg(lua_State* L, int arg, double* lat, double* lon)
{
    // The type of the second argument decides, since a point takes one place and a pair takes two.
    // With neither a number nor a text there, the first must be a point or checkPoint raises the
    // error.
    const int second = lua_type(L, arg + 1);
    if (second == LUA_TNUMBER) {
        *lat = luaL_checknumber(L, arg);
        *lon = luaL_checknumber(L, arg + 1);
    } else if (second == LUA_TSTRING) {
        *lat = std::strtod(luaL_checkstring(L, arg), nullptr);
        *lon = std::strtod(luaL_checkstring(L, arg + 1), nullptr);
    } else {
        const GpsPoint* other = checkPoint(L, arg);
        *lat = other->lat;
        *lon = other->lon;
    }
}

LUA_NEEDS_STATE int gpsGetPosition(lua_State* L)
{
    const lua_Integer id = luaL_checkinteger(L, 1);
    const lua_Integer latParam = luaL_checkinteger(L, 2);
    const lua_Integer lonParam = luaL_checkinteger(L, 3);
    // Ids and parameters out of their ranges name no sensor (rather than another one).
    if (id < 0 || id > 0xFFFFFFFFll || latParam < 0 || latParam > 255 || lonParam < 0 || lonParam > 255)
        return 0;
    // Both records are copied into locals within one bracket, and finishEditing runs only if
    // startEditingIf returned true here.
    const bool bracket = Model::startEditingIf();
    const Telemetry lat = config.model.getTelemetryById(static_cast<unsigned>(id), static_cast<unsigned char>(latParam));
    const Telemetry lon = config.model.getTelemetryById(static_cast<unsigned>(id), static_cast<unsigned char>(lonParam));
    if (bracket)
        config.model.finishEditing(false);
    // Both halves must hold a value; otherwise the script gets no result instead of a point with
    // one wrong coordinate.
    if (!hasGpsValue(lat) || !hasGpsValue(lon))
        return 0;
    newPoint(L, gpsDegrees(lat), gpsDegrees(lon), 0.0f);
    return 1;
}

LUA_NEEDS_STATE int gpsNewPoint(lua_State* L)
{
    // A point argument is copied into a new userdata, so a later offset of one leaves the other as
    // it was.
    if (const GpsPoint* other = static_cast<const GpsPoint*>(luaL_testudata(L, 1, kPointMeta))) {
        newPoint(L, other->lat, other->lon, other->alt);
        return 1;
    }
    const double lat = coordinateArg(L, 1);
    const double lon = coordinateArg(L, 2);
    const float alt = toFloat(luaL_optnumber(L, 3, 0));
    newPoint(L, lat, lon, alt);
    return 1;
}

// Gives the point's place relative to the reference, x growing east and y growing south. The
// subtraction is done in zoom 21 pixels as doubles and rounded to float only at the end: one
// degree east is about 1491308 such pixels, or 1.42 at zoom 1.
LUA_NEEDS_STATE int gpsGetLcdXY(lua_State* L)
{
    const GpsPoint* point = checkPoint(L, 1);
    const GpsPoint* reference = checkPoint(L, 2);
    const double scale = zoomScale(L, 3);
    // Near the poles the Mercator y grows without bound, so a point beyond the map's edge gives no
    // result.
    if (std::fabs(point->lat) > kMercatorLimit)
        return 0;
    pushNumber(L, (Lua::LonToX(point->lon) - Lua::LonToX(reference->lon)) / scale);
    pushNumber(L, (Lua::LatToY(point->lat) - Lua::LatToY(reference->lat)) / scale);
    return 2;
}

// The inverse of gpsGetLcdXY: the offset is scaled up to zoom 21 pixels, added to the reference's
// and turned back into degrees. The new point takes over the reference's altitude.
LUA_NEEDS_STATE int gpsGetLL(lua_State* L)
{
    const double x = luaL_checknumber(L, 1);
    const double y = luaL_checknumber(L, 2);
    const GpsPoint* reference = checkPoint(L, 3);
    const double scale = zoomScale(L, 4);
    const double lat = Lua::YToLat(Lua::LatToY(reference->lat) + y * scale);
    const double lon = Lua::XToLon(Lua::LonToX(reference->lon) + x * scale);
    newPoint(L, lat, lon, reference->alt);
    return 1;
}

// Moves the given point itself and returns nothing, so every script variable that holds this point
// sees the change.
LUA_NEEDS_STATE int gpsOffset(lua_State* L)
{
    GpsPoint* point = checkPoint(L, 1);
    double x = luaL_checknumber(L, 2);
    double y = luaL_checknumber(L, 3);
    const double scale = zoomScale(L, 4);
    if (std::fabs(x) < kSmallOffset)
        x = 0;
    if (std::fabs(y) < kSmallOffset)
        y = 0;
    // A zero offset leaves its coordinate exactly as it was (the round trip is not exact).
    if (y != 0)
        point->lat = Lua::YToLat(Lua::LatToY(point->lat) + y * scale);
    if (x != 0)
        point->lon = Lua::XToLon(Lua::LonToX(point->lon) + x * scale);
    return 0;
}

LUA_NEEDS_STATE int gpsGetValue(lua_State* L)
{
    const GpsPoint* point = checkPoint(L, 1);
    pushNumber(L, point->lat);
    pushNumber(L, point->lon);
    return 2;
}

LUA_NEEDS_STATE int gpsGetStrig(lua_State* L)
{
    const GpsPoint* point = checkPoint(L, 1);
    // Room for the largest double: 309 digits, a sign, the decimal point and 8 decimals. As text
    // the coordinates escape the rounding to float that gpsGetValue applies.
    char text[400];
    std::snprintf(text, sizeof text, "%.8f", point->lat);
    lua_pushstring(L, text);
    std::snprintf(text, sizeof text, "%.8f", point->lon);
    lua_pushstring(L, text);
    return 2;
}

// Metres to pixels or back, in float at the latitude rounded to float.
LUA_NEEDS_STATE int convertMetres(lua_State* L, bool toPixels)
{
    const GpsPoint* point = checkPoint(L, 1);
    const float x = toFloat(luaL_checknumber(L, 2));
    const float y = toFloat(luaL_checknumber(L, 3));
    const lua_Integer zoom = std::max<lua_Integer>(1, std::min<lua_Integer>(kMaxZoom, luaL_checkinteger(L, 4)));
    // Mercator stretches distances by 1 / cos(latitude), so a pixel covers fewer metres away from
    // the equator: at 60 degrees half as many.
    const float c = std::cos(toFloat(point->lat) * 0.017453292f);
    // The clamp above keeps the shift within 1 to 21. At zoom 1 on the equator a pixel is
    // 156543.03 / 2 = 78271.5 metres.
    const float tiles = static_cast<float>(1u << zoom);
    const float factor = toPixels ? tiles / (c * kMetresPerPixel) : kMetresPerPixel * c / tiles;
    lua_pushnumber(L, x * factor);
    lua_pushnumber(L, y * factor);
    return 2;
}

LUA_NEEDS_STATE int gpsM2px(lua_State* L)
{
    return convertMetres(L, true);
}

LUA_NEEDS_STATE int gpsPx2m(lua_State* L)
{
    return convertMetres(L, false);
}

// The two ends of a distance or bearing: the point of argument 1 and the other one after it, in
// radians.
struct Leg {
    // Points into the userdata of argument 1, so it is valid while that argument stays on the
    // stack.
    const GpsPoint* from;
    double phi1;
    double phi2;
    double dLon;
};

LUA_NEEDS_STATE Leg legArgs(lua_State* L)
{
    Leg leg;
    leg.from = checkPoint(L, 1);
    double lat = 0;
    double lon = 0;
    otherArg(L, 2, &lat, &lon);
    leg.phi1 = leg.from->lat * kDegToRad;
    leg.phi2 = lat * kDegToRad;
    leg.dLon = (lon - leg.from->lon) * kDegToRad;
    return leg;
}

LUA_NEEDS_STATE int gpsGetDistance(lua_State* L)
{
    const Leg leg = legArgs(L);
    const double sinLat = std::sin((leg.phi2 - leg.phi1) / 2);
    const double sinLon = std::sin(leg.dLon / 2);
    // The haversine formula, which stays accurate for points close together. One degree along the
    // equator gives c = 0.0174533, about 111319 metres at altitude 0.
    const double a = sinLat * sinLat + std::cos(leg.phi1) * std::cos(leg.phi2) * sinLon * sinLon;
    const double c = 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
    // The arc is measured at the first point's altitude; that of the other end plays no part.
    pushNumber(L, c * (kEarthRadius + leg.from->alt));
    return 1;
}

LUA_NEEDS_STATE int gpsGetBearing(lua_State* L)
{
    const Leg leg = legArgs(L);
    const double theta =
        std::atan2(std::sin(leg.dLon) * std::cos(leg.phi2),
                   std::cos(leg.phi1) * std::sin(leg.phi2) - std::sin(leg.phi1) * std::cos(leg.phi2) * std::cos(leg.dLon));
    // atan2 gives -180 to 180, and adding 360 before fmod makes it a compass bearing clockwise
    // from north: due west is -90, then 270.
    float bearing = toFloat(std::fmod(theta * kRadToDeg + 360, 360));
    // Just below 360 can round up to it as a float.
    if (bearing >= 360.0f)
        bearing = 0.0f;
    lua_pushnumber(L, bearing);
    return 1;
}

LUA_NEEDS_STATE int gpsGetDestination(lua_State* L)
{
    const GpsPoint* point = checkPoint(L, 1);
    const double distance = luaL_checknumber(L, 2);
    const double bearing = luaL_checknumber(L, 3);
    // A height in argument 4 replaces the point's own, both for the radius the distance is
    // measured on and as the altitude of the new point.
    const double h = lua_isnoneornil(L, 4) ? point->alt : toFloat(luaL_checknumber(L, 4));
    const double delta = distance / (h + kEarthRadius);
    const double theta = bearing * kDegToRad;
    const double phi1 = point->lat * kDegToRad;
    const double lambda1 = point->lon * kDegToRad;
    const double phi2 = std::asin(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta));
    const double lambda2 = lambda1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                                std::cos(delta) - std::sin(phi1) * std::sin(phi2));
    // fmod keeps the dividend's sign: a longitude far below -180 still lands in -180 ... 180.
    double lon = std::fmod(lambda2 * kRadToDeg + 540, 360);
    // For a longitude of -600 the sum is -60, which becomes 300 here and 120 after the final
    // subtraction.
    if (lon < 0)
        lon += 360;
    // The 540 added above is a full turn plus 180, and that 180 comes off here: 190 becomes 730,
    // then 10, then -170.
    newPoint(L, phi2 * kRadToDeg, lon - 180, static_cast<float>(h));
    return 1;
}

} // namespace

double Lua::LonToX(double lon)
{
    return lon * kPixelsPerRadian * kDegToRad + kHalfWorld;
}

// Zoom 21 pixels from the north edge of the map: the equator gives 2^28 and northern latitudes
// less. At exactly 90 degrees the division has no finite result, so callers keep to latitudes
// within the map.
double Lua::LatToY(double lat)
{
    const double s = std::sin(lat * kDegToRad);
    return kHalfWorld - kPixelsPerRadian * 0.5 * std::log((1 + s) / (1 - s));
}

double Lua::XToLon(double x)
{
    return (x - kHalfWorld) / kPixelsPerRadian * kRadToDeg;
}

// Undoes LatToY: at y = 2^28 the exponent is 0, so the result is 90 - 2 * 45 = 0 degrees.
double Lua::YToLat(double y)
{
    return (kPi / 2 - 2 * std::atan(std::exp((y - kHalfWorld) / kPixelsPerRadian))) * kRadToDeg;
}

LUA_NEEDS_STATE int Lua::luaopen_gps(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getPosition", gpsGetPosition}, {"newPoint", gpsNewPoint},       {"getLcdXY", gpsGetLcdXY},
        {"getLL", gpsGetLL},             {"offset", gpsOffset},           {"getValue", gpsGetValue},
        {"getStrig", gpsGetStrig},       {"m2px", gpsM2px},               {"px2m", gpsPx2m},
        {"getDistance", gpsGetDistance}, {"getBearing", gpsGetBearing},   {"getDestination", gpsGetDestination},
        {nullptr, nullptr},
    };
    // Registered by name before a script can reach the functions, as newPoint and checkPoint look
    // it up. It needs no finalizer, since a point holds plain numbers.
    luaL_newmetatable(L, kPointMeta);
    lua_pop(L, 1);
    luaL_newmetatable(L, kDataMeta);
    lua_pop(L, 1);
    luaL_newlib(L, functions);
    return 1;
}
