/*
 * Keeps and paints the status bar. The timer step samples the battery statistics and the four
 * volumes and counts ticks; painting then reads those fields together with the model and the link
 * values. A changed volume takes over the bar to the right of the link part for some ticks. The
 * view state gathers the values the painting depends on, so a value newly drawn here has to be
 * added there too. Model data is read between startEditing and finishEditing.
 */
#include "ui/main/FormHeader.h"

#include "base/Clock.h"
#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "model/telemetry/TelemetryLists.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/ViewState.h"
#include "ui/main/TelemetryText.h"

#include <algorithm>

// Runs parallel to VolumeIndexes and to the volumes field: one index selects the caption, the
// control and the last seen value, so the three must keep the same order.
const short VolumeMsgs[4] = {47, 457, 458, 459};
const VolumeControl VolumeIndexes[4] = {VOLUME_MASTER, VOLUME_BEEP, VOLUME_VARIO, VOLUME_PLAYBACK};

namespace {

constexpr int cWIDTH = 320;
constexpr int cHEIGHT = 30;
constexpr int cMESSAGE_TX = 2;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_VOLT = 34;
constexpr int cLINK_TIMEOUT = 2000;
constexpr int cITEM_X = 190;
constexpr int cITEM_RIGHT = 264;
constexpr uint16_t cPOWER_STATUS_CHARGING = 0x08;
constexpr int cMODEL_RUNNING = 4;

// Values of the model's clockParam; they count as built-in items only while clockId is 0 and
// clockType is 2 or 3.
enum BuiltInItem { ITEM_LINK = 2, ITEM_RX_VOLTAGE = 4, ITEM_MEMORY = 6, ITEM_MODEL_TIME = 10 };

bool oddSecond()
{
    return (Config::getTimestamp() & 1) != 0;
}

} // namespace

// With armed at 0 the first volumes read are stored without being announced.
FormHeader::FormHeader()
    : volumes{0, 0, 0, 0}, volumeIndex(0), counter(0), armed(0), pulse(0), luaSeen(0), text(32)
{
    width = cWIDTH;
    height = cHEIGHT;
    x = 0;
    y = 0;
    flags &= static_cast<uint8_t>(~FLAG_BUTTONS_SHOWN);
}

// Rounds to steps of 20, where a rest must exceed 10 to count up: 90 gives 4, 91 gives 5, and 10
// gives 0.
int FormHeader::getSignalLevel(int percent)
{
    return percent / 20 + (percent % 20 > 10 ? 1 : 0);
}

bool FormHeader::timerCallback()
{
    // The low half wraps from 15 to 0 without a carry into the high half, which holds the ticks of
    // the volume display.
    counter = static_cast<uint8_t>((counter & 0xF0) | ((counter + 1) & 0x0F));
    config.getStats(&stats, false);
    // When several volumes change within one tick, the one with the highest index is shown.
    for (int i = 0; i < 4; ++i) {
        const uint8_t value = config.getVolumeValue(VolumeIndexes[i]);
        if (value == volumes[i])
            continue;
        volumes[i] = value;
        if (armed) {
            volumeIndex = static_cast<uint8_t>(i);
            // Starts the display at ten ticks, and the decrement below takes the first off at
            // once: the counter leaves this call with 9 in its high half. A further change starts
            // it again.
            counter = static_cast<uint8_t>((counter & 0x0F) | 0xA0);
        }
    }
    // Set after the loop, so the tick that first sees a model state other than 0 still records
    // volume changes silently; they are announced from the next tick on.
    if (config.model.state != 0)
        armed = 1;
    if (counter & 0xF0)
        counter = static_cast<uint8_t>(counter - 0x10);
    return true;
}

int FormHeader::getTimeout()
{
    return 100;
}

// Mirrors the decisions of the paint methods without painting. The result is false where the added
// values cannot describe the picture, as with the charging pulse, an item drawn by a Lua
// application or the memory figures.
bool FormHeader::addViewState(ViewState& state)
{
    // The charging picture pulses at every paint.
    if (Config::getPowerStatus() & cPOWER_STATUS_CHARGING)
        return false;
    Model& model = config.model;
    // The same test as in printNewHeader, but the counter is left alone: it is the painting that
    // starts the count again.
    const bool refreshDue = (counter & 0x0F) > 3;
    // Packs the values into separate bit ranges. The low half of the counter is left out because
    // it changes at every tick, so 0x93 adds 0x90. The link timeouts are reduced to the comparison
    // that picks the check mark or the block, so a running timeout alone changes nothing.
    state.add(static_cast<uint64_t>(counter & 0xF0) | static_cast<uint64_t>(volumeIndex) << 8 |
              static_cast<uint64_t>(config.getVolumeValue(VolumeIndexes[volumeIndex & 3])) << 16 |
              static_cast<uint64_t>(config.getVolumeValue(VOLUME_MASTER) == 0) << 24 |
              static_cast<uint64_t>(Lua::isActive()) << 25 | static_cast<uint64_t>(luaSeen != 0) << 26 |
              static_cast<uint64_t>(Config::isOnline()) << 27 | static_cast<uint64_t>(Config::hasSignal()) << 28 |
              static_cast<uint64_t>(packetTimeout1 < cLINK_TIMEOUT) << 29 |
              static_cast<uint64_t>(packetTimeout2 < cLINK_TIMEOUT) << 30 |
              static_cast<uint64_t>(packetTimeout900 < cLINK_TIMEOUT) << 31 |
              static_cast<uint64_t>(config.getTrainerMode() & 0xFF) << 32 |
              static_cast<uint64_t>(config.getLogStatus() & 0xFF) << 40);
    // The cast to uint16_t comes before the widening; without it a negative value would spread its
    // sign bits over the neighbouring fields.
    state.add(static_cast<uint64_t>(static_cast<uint16_t>(txPercent1)) |
              static_cast<uint64_t>(static_cast<uint16_t>(txPercent2)) << 16 |
              static_cast<uint64_t>(static_cast<uint16_t>(rxVoltage1)) << 32 |
              static_cast<uint64_t>(static_cast<uint16_t>(rxVoltage2)) << 48);
    // The comparison with the warning voltage is added as a bit of its own, because a changed
    // warning level alone can start or stop the blinking.
    state.add(static_cast<uint64_t>(stats.voltage) | static_cast<uint64_t>(stats.percent) << 32 |
              static_cast<uint64_t>(stats.voltage > config.getWarningVoltage()) << 48);

    // The branches below set this instead of returning, so that finishEditing is reached on each
    // path.
    bool known = true;
    Model::startEditing();
    state.add(reinterpret_cast<uintptr_t>(model.getActualFlightMode(false)));
    state.add(static_cast<uint64_t>(model.statusFlags) | static_cast<uint64_t>(model.receiverFlags) << 32);
    state.add(static_cast<uint64_t>(model.state) | static_cast<uint64_t>(model.isTelemetrySaving()) << 32);
    const uint8_t kind = model.clockType;
    const uint32_t id = model.clockId;
    const uint8_t param = model.clockParam;
    state.add(static_cast<uint64_t>(kind) | static_cast<uint64_t>(id) << 8 | static_cast<uint64_t>(param) << 40);
    // These branches follow the order of those in printItem and have to change together with them.
    if ((kind == 2 || kind == 3) && id == 14) {
        addTelemetryViewState(state, model.getInnerTelemetry(14, param), false);
    } else if ((kind == 2 || kind == 3) && id != 0) {
        if (const Telemetry* found = model.getTelemetryByIdPtr(id, param, nullptr))
            addTelemetryViewState(state, *found, refreshDue);
    } else if (kind == 4 && (id != 0 || param != 0)) {
        // A Lua application draws the item.
        known = false;
    } else if (id == 0 && (kind == 2 || kind == 3) && param == ITEM_MEMORY) {
        known = false;
    } else if (id == 0 && (kind == 2 || kind == 3) && param == ITEM_MODEL_TIME) {
        // Whole minutes, as printed: a model time of 125000 adds 2, and the state then stays the
        // same until 180000.
        state.add(model.modelTime / 60000u);
    }
    // The battery and the recording mark blink with the second.
    if (stats.voltage <= config.getWarningVoltage() || model.isTelemetrySaving())
        state.add(static_cast<uint64_t>(oddSecond()));
    model.finishEditing(false);
    // The clock is printed with its seconds, so they are part of the state.
    if (config.timeOffset != 0) {
        RTC_t now{};
        config.getDateTime(&now);
        state.add(static_cast<uint64_t>(now.hour) << 16 | static_cast<uint64_t>(now.min) << 8 | now.sec);
    }
    return known;
}

void FormHeader::printForm(DisplayAdapter* view)
{
    printNewHeader(view);
    setColor(view, CR_TEXT);
    // Drawn last, on the lowest of the 30 pixel rows, over the background that printNewHeader
    // fills.
    view->line(0, 29, cWIDTH, 29);
}

// Draws five bars of rising height and fills the first ones up to the level. A label takes
// precedence over the image and is set at the top edge, whatever py is.
void FormHeader::printIntensity(short px, short py, short level, DisplayAdapter* view, const Image* image,
                                String* label)
{
    setColor(view, CR_TEXT);
    if (label)
        view->string(px, 0, *label, FONT_NORMAL);
    else if (image)
        view->bitmap(*image, px, py, FONT_NORMAL);
    for (int k = 1; k <= 5; ++k) {
        // The bars share one baseline, 20 pixels below py. With px and py at 5, bar 3 starts at x
        // 29 and y 13 and is 12 high, which ends at 25; bar 1 starts at y 21, is 4 high and ends
        // there too.
        const int bx = px + 10 + 7 * (k - 1);
        const int by = py + 16 - 4 * (k - 1);
        if (k <= level) {
            setColor(view, CR_HIGHLIGHT);
            view->filledRectangle(bx, by, 5, static_cast<unsigned>(4 * k));
        }
        setColor(view, CR_TEXT);
        view->rectangle(bx, by, 5, static_cast<unsigned>(4 * k));
    }
}

void FormHeader::printVolume(DisplayAdapter* view)
{
    const unsigned char value = config.getVolumeValue(VolumeIndexes[volumeIndex]);
    setColor(view, CR_TEXT);
    view->string(60, 5, *locale.get(VolumeMsgs[volumeIndex]), FONT_NORMAL);
    if (volumeIndex == 0 && value == 0)
        view->bitmap(Images::ReproOff, 182, 6, FONT_NORMAL);
    // The bar is drawn through an adapter of its own, so its coordinates count from the corner of
    // the box.
    DisplayAdapter box(view);
    box.setDimensions(200, 5, cWIDTH - 210, cHEIGHT - 10);
    const int w = box.getWidth();
    const int h = box.getHeight();
    setColor(&box, CR_BACKGROUND);
    box.filledRectangle(0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), true);
    setColor(&box, CR_HIGHLIGHT);
    box.rectangle(0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // The master volume runs to 16, the others to 100, and larger values are cut to that. In the
    // box of 110 pixels, 105 are left for the bar: a master volume of 8 fills 105 * 8 / 16 = 52.
    const int scale = volumeIndex == 0 ? 16 : 100;
    const int barWidth = std::max(0, (w - 5) * std::min<int>(value, scale) / scale);
    box.filledRectangle(2, 2, static_cast<unsigned>(barWidth), static_cast<unsigned>(std::max(h - 5, 0)));
}

// Takes what it needs from the model into local copies first, then draws from the copies after
// finishEditing.
bool FormHeader::printItem(DisplayAdapter* view, bool refresh, int itemY)
{
    Model& model = config.model;
    Model::startEditing();
    const uint8_t kind = model.clockType;
    const uint32_t id = model.clockId;
    const uint8_t param = model.clockParam;
    Telemetry item;
    bool isTelemetry = false;
    if ((kind == 2 || kind == 3) && id == 14) {
        item = model.getInnerTelemetry(14, param);
        isTelemetry = true;
    } else if ((kind == 2 || kind == 3) && id != 0) {
        if (Telemetry* found = model.getTelemetryByIdPtr(id, param, nullptr)) {
            // A due refresh moves the start value of the live entry up to its current value. It
            // happens before the copy, so the text printed below already follows it.
            if (refresh)
                found->startValue = found->value;
            item = *found;
            isTelemetry = true;
        }
    }
    const uint64_t modelTime = model.modelTime;
    model.finishEditing(false);

    const bool signal = Config::hasSignal();
    const bool doublePath = config.getTrainerMode() == TRAINER_DOUBLE_PATH;
    setColor(view, CR_TEXT);
    text.clear();
    if (isTelemetry) {
        if (appendTelemetryValue(text, item)) {
            if (kind == 2)
                appendStringFromVelabox(text, item.getConvertedUnit());
            else
                text.append(item.getConvertedUnit());
        } else {
            text.assign(" - ");
        }
        // Telemetry text is aligned to the right edge at 264, where the battery picture begins: a
        // text 40 wide starts at 224. The other items start at a fixed x.
        view->string(cITEM_RIGHT - Font::getFontWidth(FONT_NORMAL, text.c_str(), -1), itemY, text, FONT_NORMAL);
        return false;
    }
    if (kind == 4 && (id != 0 || param != 0)) {
        // An application that is not found leaves three dots in place of the item.
        if (Lua::getTelemetry(id, param)) {
            DisplayAdapter window(view);
            // The window begins one pixel to the right of the divider at 185.
            window.setDimensions(186, 0, 75, cHEIGHT);
            Lua::runPrintTelemetry(id, param, &window);
        } else {
            view->string(cITEM_X, itemY, "...", FONT_NORMAL);
        }
        return false;
    }
    // Whatever matches no item ends at 0 and so in the default branch with the clock. That
    // includes a telemetry id that the model no longer finds.
    const int builtIn = (id == 0 && (kind == 2 || kind == 3)) ? param : 0;
    switch (builtIn) {
    case ITEM_LINK:
        // With two paths both percentages have to fit, hence the shorter caption and signs.
        if (!doublePath) {
            text.append("Rx: ");
            text.int2string(signal ? txPercent1 : 0, 0, 3);
            text.append(*locale.get(cMESSAGE_PERCENT));
        } else {
            text.append("R");
            text.int2string(signal ? txPercent1 : 0, 0, 3);
            text.append("%");
            text.int2string(signal ? txPercent2 : 0, 0, 3);
            text.append("%");
        }
        view->string(cITEM_X, itemY, text, FONT_NORMAL);
        return false;
    case ITEM_RX_VOLTAGE:
        if (!signal) {
            text.append("  -");
        } else if (!doublePath) {
            text.append("Rx: ");
            text.int2string(rxVoltage1 / 10, 1);
            text.append(*locale.get(cMESSAGE_VOLT));
        } else {
            text.int2string(rxVoltage1 / 10, 1);
            text.append("V ");
            text.int2string(rxVoltage2 / 10, 1);
            text.append("V");
        }
        view->string(cITEM_X, itemY, text, FONT_NORMAL);
        return false;
    case ITEM_MEMORY: {
        // With external memory there are two lines, at 1 and 13; without it the internal line
        // stands alone at the usual height.
        int lineY = itemY;
        fillExtRam(text, "E: ");
        if (!text.isEmpty()) {
            view->string(cITEM_X, 1, text, FONT_MINI);
            lineY = 13;
        }
        text.clear();
        fillIntRam(text, "I: ");
        view->string(cITEM_X, lineY, text, FONT_MINI);
        return true;
    }
    case ITEM_MODEL_TIME: {
        const uint64_t minutesTotal = modelTime / 60000u;
        // The limit keeps the conversion to int from overflowing.
        const int hours = static_cast<int>(std::min<uint64_t>(minutesTotal / 60u, 2000000000u));
        text.append(" M:");
        text.int2string(hours, 0, 2);
        // From 1000 hours on the minutes are dropped to keep the text short. A model time of
        // 4500000 is 75 minutes and prints 1 hour and 15 minutes.
        if (hours < 1000) {
            text.append(":");
            appendTwoDigits(text, static_cast<int>(minutesTotal % 60u));
        }
        view->string(cITEM_X, itemY, text, FONT_NORMAL);
        return false;
    }
    default:
        if (config.timeOffset != 0) {
            RTC_t now{};
            config.getDateTime(&now);
            text.int2string(now.hour, 0, 2);
            text.append(":");
            appendTwoDigits(text, now.min);
            text.append(":");
            appendTwoDigits(text, now.sec);
            view->string(cITEM_X, itemY, text, FONT_NORMAL);
        }
        if (config.getVolumeValue(VOLUME_MASTER) == 0)
            view->bitmap(Images::ReproOff, 252, 7, FONT_NORMAL);
        return false;
    }
}

void FormHeader::printBattery(DisplayAdapter* view, bool memoryItem)
{
    // The memory item gets the voltage in small type beside it instead of the picture with the
    // percentage.
    if (memoryItem) {
        text.clear();
        text.int2string(stats.voltage / 10, 1);
        text.append("V");
        setColor(view, CR_TEXT);
        view->string(cWIDTH - Font::getFontWidth(FONT_MINI, text.c_str(), -1), 6, text, FONT_MINI);
        return;
    }
    const bool charging = (Config::getPowerStatus() & cPOWER_STATUS_CHARGING) != 0;
    const Image& battery = Images::Battery;
    if (charging) {
        // The step runs at each paint and wraps within the byte. The grey value rises with the
        // pulse and falls again above 125: 30 gives 30, 200 gives 55. The opacity stays at 200 or
        // more.
        pulse = static_cast<uint8_t>(pulse + 3);
        const unsigned v = pulse > 125 ? 255u - pulse : pulse;
        view->setColor(static_cast<unsigned char>(v), static_cast<unsigned char>(v), static_cast<unsigned char>(v),
                       static_cast<unsigned char>(std::max(255u - v, 200u)));
    } else {
        view->setColor(0xFF000000u);
    }
    view->bitmap(battery, 264, (cHEIGHT - 22) / 2, FONT_NORMAL);
    const int pictureWidth = std::min<int>(battery.width, 56) - 9;
    const int percent = std::min<int>(stats.percent, 100);
    // The picture is drawn full, and the used share is then covered from the left in a mostly
    // opaque header colour. With a usable width of 47 and 75 percent left, 47 * 25 / 100 = 11
    // pixels are covered.
    const int empty = pictureWidth * (100 - percent) / 100;
    if (pictureWidth > 0 && empty > 0) {
        view->setColor((GetColor(CR_SECONDARY) & 0x00FFFFFFu) | 0xC0000000u);
        view->filledRectangle(271, (cHEIGHT - 22 + 4) / 2, static_cast<unsigned>(empty), 18);
    }
    text.clear();
    text.int2string(percent);
    text.append("%");
    // Centres the text on x 295.
    const int left = 295 - Font::getFontWidth(FONT_BOLD, text.c_str(), -1) / 2;
    const bool flash = charging && percent < 100;
    // The text and the flash are drawn twice, dark and then white one pixel up and to the left, so
    // that they stand out from any fill.
    view->setColor(0xFF000000u);
    view->string(left + 1, 6, text, FONT_BOLD);
    if (flash)
        view->bitmap(Images::Flash, 272, (cHEIGHT - 12) / 2 + 2, FONT_NORMAL);
    view->setColor(0xFFFFFFFFu);
    view->string(left, 5, text, FONT_BOLD);
    if (flash)
        view->bitmap(Images::Flash, 271, (cHEIGHT - 12) / 2 + 1, FONT_NORMAL);
}

void FormHeader::printNewHeader(DisplayAdapter* view)
{
    setColor(view, CR_SECONDARY);
    view->filledRectangle(0, 0, cWIDTH, cHEIGHT);
    bool refresh = false;
    // Due once more than three ticks have passed since the last reset. Clearing the low half alone
    // leaves a running volume display untouched.
    if ((counter & 0x0F) > 3) {
        counter &= 0xF0;
        refresh = true;
    }

    Model& model = config.model;
    if (!Config::isOnline()) {
        setColor(view, CR_HIGHLIGHT);
        view->bitmap(Images::OfflineSmall, 10, 3, FONT_NORMAL);
    } else {
        // The stronger of the two paths sets the bars; without a signal they stay empty.
        const int level = Config::hasSignal() ? getSignalLevel(std::max(txPercent1, txPercent2)) : 0;
        printIntensity(5, 5, static_cast<short>(level), view, nullptr, locale.get(cMESSAGE_TX));
        // The first link is shown whatever the flags say, the other two if the model uses them. A
        // timeout below the limit gives the check mark, otherwise a small block.
        const struct {
            int y;
            bool shown;
            int16_t timeout;
        } links[3] = {{5, true, packetTimeout1},
                      {12, (model.statusFlags & Model::STATUS_DOUBLE_PATH) != 0, packetTimeout2},
                      {19, (model.receiverFlags & Model::RECEIVER_900) != 0, packetTimeout900}};
        for (const auto& link : links) {
            if (!link.shown)
                continue;
            if (link.timeout < cLINK_TIMEOUT) {
                view->setColor(0x77000000u);
                view->bitmap(Images::ArrowCheck, 50, link.y, FONT_NORMAL);
            } else {
                setColor(view, CR_EDIT);
                view->filledRectangle(50, link.y, 4, 6);
            }
        }
    }
    setColor(view, CR_TEXT);
    view->line(55, 0, 55, cHEIGHT);

    // The volume display replaces flight mode, item, battery and logging mark, so nothing below
    // runs while it lasts.
    if (counter & 0xF0) {
        printVolume(view);
        return;
    }

    int itemY = 5;
    // Remembers that Lua was active once, so that its later stop is reported; a transmitter that
    // never ran it shows no mark. The item moves up by two pixels to make room for the text.
    if (Lua::isActive()) {
        luaSeen = 1;
    } else if (luaSeen) {
        view->setColor(0x77, 0x77, 0x77, 255);
        view->string(210, 18, "Lua: x", FONT_MINI);
        itemY = 3;
    }

    // The label is drawn before finishEditing because the mode is a pointer to model data, not a
    // copy.
    Model::startEditing();
    FlightMode* mode = model.getActualFlightMode(false);
    if (mode) {
        DisplayAdapter name(view);
        name.setDimensions(0, 0, 140, cHEIGHT);
        setColor(&name, CR_TEXT);
        name.string(60, 5, mode->label, FONT_NORMAL);
    }
    const bool throttleLock = (model.statusFlags & Model::STATUS_THROTTLE_LOCK) != 0;
    model.finishEditing(false);

    const bool memoryItem = printItem(view, refresh, itemY);

    setColor(view, CR_TEXT);
    view->line(185, 0, 185, cHEIGHT);
    if (throttleLock) {
        setColor(view, CR_HIGHLIGHT);
        view->bitmap(Images::ThrotleLockSmall, 145, (cHEIGHT - 25) / 2, FONT_NORMAL);
    }

    const bool odd = oddSecond();
    // At or below the warning voltage the battery is drawn in odd seconds alone, which makes it
    // blink.
    const bool batteryShown = stats.voltage > config.getWarningVoltage() || odd;
    if (batteryShown)
        printBattery(view, memoryItem);

    // Three marks share one place: the recording mark blinking while telemetry is saved, the stop
    // mark when logging is on but nothing is saved, and the cross when logging is off.
    const bool saving = model.isTelemetrySaving();
    if (saving) {
        if (batteryShown && odd) {
            setColor(view, CR_EDIT);
            view->bitmap(Images::Rec, 165, (cHEIGHT - Images::Rec.height) / 2, FONT_NORMAL);
        }
    } else if (config.getLogStatus() != LOGGING_OFF) {
        setColor(view, CR_HIGHLIGHT);
        view->bitmap(Images::StopSmall, 165, (cHEIGHT - Images::StopSmall.height) / 2, FONT_NORMAL);
    } else {
        setColor(view, CR_EDIT);
        view->bitmap(Images::RejectSmall, 165, (cHEIGHT - Images::RejectSmall.height) / 2, FONT_NORMAL);
    }
}
