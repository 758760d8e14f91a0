/*
 * Shows the start question, or a shutdown notice while charging, and returns the choice through
 * result. The constructor picks the mode, and with it the countdown length and whether the buttons
 * and the model header are set up. A 20 ms step moves the snow, counts the seconds and, outside
 * charging, handles keys still held from switching on by changing the form manager's key mask.
 * Keys and the expired countdown both end in close(), and the destructor restores the mask.
 */
#include "ui/main/FormStartup.h"

#include "base/Clock.h"
#include "base/FileHelpers.h"
#include "base/HostState.h"
#include "base/Json.h"
#include "base/MathUtils.h"
#include "base/Random.h"
#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/file/ModelFile.h"
#include "model/runtime/TransmitterVariant.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormYesNo.h"

#include <cstdio>

// These two replace the logo in printForm() with a message; the release hint goes before both, and
// the bootloader message before the reset number.
bool bldrOverwritten = false;
uint8_t resetSource = 0;

namespace {

constexpr int cMESSAGE_CHARGING = 4;
constexpr int cMESSAGE_OFF = 7;
constexpr int cMESSAGE_YES = 8;
constexpr int cMESSAGE_NO = 9;
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_VOLT = 34;
constexpr int cMESSAGE_MENU = 42;
constexpr int cMESSAGE_TRIM = 115;
constexpr int cMESSAGE_ROTARY = 254;
constexpr int cMESSAGE_USB = 310;
constexpr int cMESSAGE_START = 400;
constexpr int cMESSAGE_DC_SUPPLY = 401;
constexpr int cMESSAGE_RELEASE_BUTTON = 468;
constexpr int cMESSAGE_DISABLE_LOGGING = 570;
constexpr int cMESSAGE_SHUTTING_DOWN = 696;

constexpr uint16_t cPOWER_USB = 0x2;
constexpr uint16_t cPOWER_SUPPLY = 0x4;
constexpr uint16_t cPOWER_CHARGING = 0x8;

constexpr int16_t cQUESTION_SECONDS = 10;
constexpr int16_t cCHARGING_SECONDS = 6;
// Matches the 20 ms of getTimeout(): 50 steps make one second, so the two have to change together.
constexpr int cTICKS_PER_SECOND = 50;
// 10 steps of 20 ms, about 200 ms.
constexpr uint8_t cHELD_F5_TICKS = 10;
// Accepted besides 0 as a parse that delivered the header.
constexpr int cPARSE_STOPPED = 6;
// Holding these does not count as a key still waiting for release.
constexpr uint32_t cKEYS_ALLOWED_HELD = KEY_UP | KEY_DOWN;

int clockMonth()
{
    RTC_t now{};
    rtc_gettime(&now);
    return now.month;
}

void printCentred(DisplayAdapter* view, int areaWidth, int y, const char* text, Font_Enum font)
{
    view->string((areaWidth - Font::getFontWidth(font, text, -1)) / 2, y, text, font);
}

void printRight(DisplayAdapter* view, int right, int y, const char* text, Font_Enum font)
{
    view->string(right - Font::getFontWidth(font, text, -1), y, text, font);
}

} // namespace

// A pointer, so that another source for the month can be put in before a screen is built.
int (*FormStartup::currentMonth)() = clockMonth;

// result starts as RESULT_OFF, which makes an unanswered question end in switching off. While
// charging, no buttons are set and no model header is read, so headerRead stays false and no model
// name is painted.
FormStartup::FormStartup()
    : result(RESULT_OFF), countdown(cQUESTION_SECONDS), tickCount(0), charging(false), loggingAsked(false),
      heldF5(0), headerRead(false), snowing(false), flakes{}
{
    powerFormDisabled = true;
    if (shutDownWhenCharging() && (Config::getPowerStatus() & cPOWER_SUPPLY)) {
        charging = true;
        countdown = cCHARGING_SECONDS;
    } else {
        setButtonText(0, locale.get(cMESSAGE_NO));
        setButtonIcon(1, &Images::DontSave);
        setButtonIcon(2, &Images::ModelSelect);
        setButtonText(4, locale.get(cMESSAGE_YES));
        String path;
        if (joinPath(cMODEL_FOLDER, config.getModelFile(), &path) == 0) {
            Json json;
            const int parsed = json.Parse(ReadChunk, parseModelsCallback, path.c_str(), &header);
            headerRead = parsed == 0 || parsed == cPARSE_STOPPED;
        }
    }
    if (currentMonth() == 12) {
        snowing = true;
        for (Snowflake& flake : flakes)
            startFlake(flake);
    }
}

FormStartup::~FormStartup()
{
    // A key held when the question closes would otherwise stay masked for the rest of the run.
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->keyMask = KEY_MASK_ALL;
}

void FormStartup::startFlake(Snowflake& flake)
{
    // For non-negative random numbers y falls between -49 and 0 and x between 10 and 309, so the
    // flakes enter from above at different moments.
    flake.y = static_cast<int16_t>(-(rnd() % 50));
    flake.x = static_cast<int16_t>(rnd() % 300 + 10);
    flake.big = static_cast<uint8_t>(rnd() & 1);
    flake.speed = static_cast<uint8_t>(rnd() % 3);
}

void FormStartup::close(int32_t answer)
{
    result = answer;
    removeForm();
}

bool FormStartup::buttonClicked(ButtonCode key, int)
{
    if (charging)
        return false;
    switch (key) {
    case KEY_1:
    case KEY_ESC:
        close(RESULT_OFF);
        return true;
    case KEY_2: {
        // Stays set for the life of the screen and turns off the handling of a held F5 in
        // timerCallback().
        loggingAsked = true;
        FormManager* manager = FormManager::instance(nullptr);
        if (!manager)
            return true;
        manager->addForm(new FormYesNo(locale.get(cMESSAGE_DISABLE_LOGGING), nullptr, nullptr, 0, false, 0), true);
        // Set again after the inner question, before its answer is used.
        powerFormDisabled = true;
        // The answer is read straight after addForm(), which must therefore return only when the
        // inner question has closed. Any value but 0 turns logging off and starts; 0 returns to
        // the start question with the full 10 seconds.
        if (manager->lastReturnValue != 0) {
            config.disableLogStatus();
            close(RESULT_START);
        } else {
            countdown = cQUESTION_SECONDS;
        }
        return true;
    }
    case KEY_3:
        close(RESULT_SELECT_MODEL);
        return true;
    case KEY_5:
        close(RESULT_START);
        return true;
    default:
        return false;
    }
}

bool FormStartup::timerCallback()
{
    // Flakes move on even ticks, 25 times a second. Speed 2 falls 50 pixels a second and speed 1
    // falls 25; speed 0 also needs bit 1 of tickCount (2, 6, up to 46), which gives 12.
    if (snowing && (tickCount & 1) == 0) {
        for (Snowflake& flake : flakes) {
            if (flake.speed == 2)
                flake.y = static_cast<int16_t>(flake.y + 2);
            else if (flake.speed == 1 || (tickCount & 2))
                flake.y = static_cast<int16_t>(flake.y + 1);
            if (flake.y > height)
                startFlake(flake);
        }
    }

    // The 50th step completes a second and starts tickCount again at 0. The notice is bound to the
    // countdown being exactly 0, so a further second does not print it again.
    if (++tickCount > cTICKS_PER_SECOND - 1) {
        tickCount = 0;
        if (--countdown == 0 && !charging) {
            // The window closes with the transmitter: a terminal says why.
            std::fprintf(stderr, "The transmitter turned off: \"Start transmitter?\" was not answered within %d "
                                 "seconds.\n",
                         cQUESTION_SECONDS);
            std::fflush(stderr);
        }
    }
    // Passes the stored result on, so an answer already given is not replaced; without one it is
    // still RESULT_OFF.
    if (countdown <= 0)
        close(result);

    if (charging)
        return true;
    FormManager* manager = FormManager::instance(nullptr);
    const uint32_t held = buttonStates.load(std::memory_order_relaxed);
    // Applies while F5 is still held and the manager waits for a release. The first step masks the
    // other held keys but not F5, and shows Yes as active. Later steps raise heldF5 from 1 to 10,
    // and on the tenth F5 is masked as well.
    if (manager && (held & KEY_5) && manager->waitRelease && !loggingAsked) {
        if (heldF5 == 0) {
            manager->keyMask &= ~(held & ~static_cast<uint32_t>(KEY_5));
            setButtonText(4, locale.get(cMESSAGE_YES), BUTTON_TEXT_ACTIVE);
            heldF5 = 1;
        } else {
            if (heldF5 < cHELD_F5_TICKS)
                ++heldF5;
            if (heldF5 > cHELD_F5_TICKS - 1)
                manager->keyMask &= ~static_cast<uint32_t>(KEY_5);
        }
    }
    // With nothing held but up or down, the whole mask comes back and Yes returns to its normal
    // look. Holding F5 or the power key keeps the mask as it is.
    if ((held & ~cKEYS_ALLOWED_HELD) == 0) {
        setButtonText(4, locale.get(cMESSAGE_YES));
        if (manager)
            manager->keyMask = KEY_MASK_ALL;
    }
    return true;
}

int FormStartup::getTimeout()
{
    return 20;
}

int64_t FormStartup::returnValue()
{
    return result;
}

// Odd countdown values show the hint and even ones hide it, so it alternates each second with what
// printForm() otherwise puts there.
bool FormStartup::releaseShown() const
{
    FormManager* manager = FormManager::instance(nullptr);
    return manager && manager->waitRelease && (countdown & 1);
}

// Names only the lowest set bit, so with several keys held one name appears. Returns false and
// adds nothing when no key is held or the key has no name here.
bool FormStartup::appendKeyName(String& text, uint32_t keys)
{
    static const char* const cFUNCTION_KEYS[] = {"F (1)", "F (2)", "F (3)", "F (4)", "F (5)"};
    // The search below needs at least one set bit to end.
    if (keys == 0)
        return false;
    int bit = 0;
    while (!(keys & (1u << bit)))
        ++bit;
    const uint32_t key = 1u << bit;
    if (bit < 5) {
        text.append(cFUNCTION_KEYS[bit]);
    } else if (key == KEY_ESC) {
        text.append(*locale.get(cMESSAGE_ESC));
    } else if (key & (KEY_ENTER | KEY_UP | KEY_DOWN)) {
        text.append(*locale.get(cMESSAGE_ROTARY));
    } else if (key == KEY_MENU) {
        text.append(*locale.get(cMESSAGE_MENU));
    } else if (key == KEY_POWER) {
        text.append(*locale.get(cMESSAGE_OFF));
    } else if (key >= KEY_TRIM1_UP && key <= KEY_TRIM4_DOWN) {
        // One name per up/down pair of trim keys.
        text.append(*locale.get(cMESSAGE_TRIM));
        text.append(' ');
        // Bits 11 and 12 give '1', and bits 17 and 18 give '4'; for bit 14, (14 - 11) / 2 is 1 and
        // the name ends in '2'.
        text.append(static_cast<char>('1' + (bit - 11) / 2));
    } else {
        return false;
    }
    return true;
}

void FormStartup::printForm(DisplayAdapter* view)
{
    const int w = view->getWidth();
    const uint16_t power = Config::getPowerStatus();

    if (releaseShown()) {
        printCentred(view, w, 30, locale.get(cMESSAGE_RELEASE_BUTTON)->c_str(), FONT_BIG);
        paintText.clear();
        if (appendKeyName(paintText, buttonStates.load(std::memory_order_relaxed)))
            printCentred(view, w, 55, paintText.c_str(), FONT_BIG);
    } else if (bldrOverwritten) {
        printCentred(view, w, 55, "Bootloader updated.", FONT_BIG);
    } else if (resetSource != 0) {
        paintText.clear();
        paintText.append("Transmitter reset. ");
        paintText.int2string(resetSource);
        printCentred(view, w, 55, paintText.c_str(), FONT_BIG);
    } else {
        view->bitmap(Images::LogoTop, 0, 0, FONT_NORMAL);
        printLogo(view, 180, 15);
    }

    printCentred(view, w, 150, locale.get(charging ? cMESSAGE_SHUTTING_DOWN : cMESSAGE_START)->c_str(), FONT_BIG);

    // The charging text and the supply name share the place at the left of this row: the first is
    // painted at odd timestamps, the second at even ones, while the battery values stay at the
    // right.
    bool batteryLine = false;
    if (power & cPOWER_CHARGING) {
        if (Config::getTimestamp() & 1)
            view->string(10, 110, *locale.get(cMESSAGE_CHARGING), FONT_BIG);
        Stats stats;
        config.getStats(&stats, false);
        paintText.clear();
        paintText.int2string(stats.voltage, 2, 4);
        paintText.append(*locale.get(cMESSAGE_VOLT));
        paintText.append("  ");
        paintText.int2string(stats.percent, 0, 3);
        paintText.append(*locale.get(cMESSAGE_PERCENT));
        printRight(view, w, 110, paintText.c_str(), FONT_BIG);
        batteryLine = true;
    }

    // Only the last seconds are counted visibly; when charging starts at 6, the digit appears
    // after the first second.
    if (countdown <= 5) {
        paintText.clear();
        paintText.int2string(countdown);
        printRight(view, w - 5, 150, paintText.c_str(), FONT_BIG);
    }

    bool supplyShown = false;
    if (!(Config::getTimestamp() & 1) || !(power & cPOWER_CHARGING)) {
        if (power & cPOWER_SUPPLY) {
            view->string(10, 110, *locale.get(cMESSAGE_DC_SUPPLY), FONT_BIG);
            supplyShown = true;
        } else if (power & cPOWER_USB) {
            view->string(10, 110, *locale.get(cMESSAGE_USB), FONT_BIG);
            supplyShown = true;
        }
    }

    // The model name uses the same row as the power texts. batteryLine is checked too because at
    // odd timestamps supplyShown is false although the row is taken.
    if (!supplyShown && headerRead && !batteryLine) {
        printCentred(view, 320, 110, header.name.c_str(), FONT_BIG);
        if (!header.description.isEmpty()) {
            view->setColor(119, 119, 119, 255);
            printCentred(view, 320, 132, header.description.c_str(), FONT_NORMAL);
        }
    }

    // Painted last, so the snow falls in front of the texts.
    if (snowing)
        printSflake(view);
}

void FormStartup::printSflake(DisplayAdapter* view)
{
    for (const Snowflake& flake : flakes) {
        // The sideways sway follows from the height alone, so no extra state is kept. Big flakes
        // divide by 800 and small ones by 400, which lets the small ones swing twice as far.
        const int x = flake.x + isin(flake.y * 9) / ((flake.big + 1) * 400);
        if (flake.big)
            view->bitmap(Images::SFlake, x, flake.y, FONT_NORMAL);
        else
            view->filledRectangle(x, flake.y, 2, 2);
    }
}
