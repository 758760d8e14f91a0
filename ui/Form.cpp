/*
 * Provides what the screens have in common: layout bookkeeping, default keys, the status line,
 * reloading of Lua applications and the painting of title, soft keys, widgets and messages.
 * Setters for the title, first row and soft-key bar adjust the content height as each part appears
 * or goes, so the painters can rely on it. The status line is global state that setters fill and
 * printStatusMessage() expires. Lua files are read on the file worker and loaded later in a
 * collected callback, with a counter that discards outdated loads.
 */
#include "ui/Form.h"

#include "base/FileWork.h"
#include "base/HostState.h"
#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

String statusMessage;
// The timestamp from which the message counts as expired.
uint32_t messageTimeout = 0;
bool messageNew = false;
uint8_t messageClass = 0;
uint8_t messageType = 0;
// Set while messageClass and messageType hold an announcement that getNewVoiceMessage() has not
// yet taken.
bool messageVoiceWaiting = false;

namespace {

// Width a soft key's text may take in the big face; the key is 62 px wide.
constexpr int cKEY_TEXT_ROOM = 60;

// The help hint has been shown once; from then on title paints keep the idle time short.
bool helpDisplayed = false;

// Replaces the top byte of the role's colour with alpha, which must be 0 to 255: 0xFF102030 with
// alpha 200 becomes 0xC8102030.
void useRole(DisplayAdapter* view, ColorRole role, unsigned alpha)
{
    view->setColor((GetColor(role) & 0x00FFFFFFu) | (alpha << 24));
}

// Sets the text, its new mark and its expiry. Class, type and the voice mark are left to the
// callers, because the two kinds of message treat them differently.
void setStatusText(const char* text, int seconds)
{
    if (text && *text) {
        if (statusMessage.assign(text) != 0) {
            // Too long for a String: keep what fits, cut before a letter, not inside it.
            char cut[String::MaxLength];
            int n = 0;
            while (n < String::MaxLength - 1 && text[n])
                ++n;
            // The byte at n is the first one dropped; while it continues a letter, that letter's
            // earlier bytes must be dropped as well.
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
            std::memcpy(cut, text, static_cast<size_t>(n));
            cut[n] = '\0';
            statusMessage.assign(cut);
        }
        messageNew = true;
    } else {
        statusMessage.clear();
        messageNew = false;
    }
    messageTimeout = Config::getTimestamp() + static_cast<uint32_t>(seconds);
}

// The picture at (x, y) with an opacity: decoded pixels blend themselves, 1-bit pictures take
// the alpha of the text colour.
void drawPicture(DisplayAdapter* view, const Image& image, int x, int y, unsigned opacity)
{
    if (image.bpp >= 8) {
        view->bitmap(image.data, x, y, image.width, image.height, static_cast<unsigned char>(opacity), image.bpp);
        return;
    }
    useRole(view, CR_TEXT, opacity);
    view->bitmap(image, x, y, FONT_NORMAL);
}

} // namespace

// Compares only the first two characters, so a regional form such as "zh_TW" matches too.
// printTitle() leaves out the help hint for these languages.
bool isChineseLanguage()
{
    return std::strncmp(config.language, "zh", 2) == 0;
}

// The starting height already leaves out the soft-key bar, matching FLAG_BUTTONS_SHOWN; there is
// no title or first row to subtract yet.
Form::Form()
    : title(nullptr), width(320), height(185), y(0), x(0), flightModeIndex(0), frameY(0), frameX(0),
      flags(FLAG_BUTTONS_SHOWN), rootFrame(nullptr), firstRow(nullptr), help(0)
{
    for (SoftKey& key : buttons)
        key = SoftKey{BUTTON_NONE, nullptr};
}

// The title and the soft keys' contents are not freed here; only the first row and the root frame
// belong to the screen.
Form::~Form()
{
    delete firstRow;
    delete rootFrame;
}

bool Form::buttonClicked(ButtonCode, int)
{
    return true;
}

bool Form::timerCallback()
{
    return false;
}

int Form::getTimeout()
{
    return 0;
}

int64_t Form::returnValue()
{
    return 0;
}

void Form::printForm(DisplayAdapter*) {}

bool Form::addViewState(ViewState&)
{
    return false;
}

// The height changes only when a title appears or disappears, so swapping one title for another
// does not subtract the bar twice. The pointer is kept, not the text, so the String must live as
// long as the screen shows it.
void Form::setTitle(String* text)
{
    if (text && !title)
        height = static_cast<uint16_t>(height - TITLE_HEIGHT);
    else if (!text && title)
        height = static_cast<uint16_t>(height + TITLE_HEIGHT);
    title = text;
}

void Form::setFirstRow(Row* row)
{
    // Setting the same row again must stop here, or the delete below would free the row that stays
    // in use.
    if (row == firstRow)
        return;
    if (row && !firstRow)
        height = static_cast<uint16_t>(height - row->getHeight());
    else if (!row && firstRow)
        height = static_cast<uint16_t>(height + firstRow->getHeight());
    // The screen owns its first row: a replaced one goes.
    delete firstRow;
    firstRow = row;
}

// The flag is checked before the height is changed, so repeating a call with the same value has no
// effect.
void Form::setDisableButtons(bool disable)
{
    if (disable && buttonsShown()) {
        flags &= static_cast<uint8_t>(~FLAG_BUTTONS_SHOWN);
        height = static_cast<uint16_t>(height + BUTTONS_HEIGHT);
    } else if (!disable && !buttonsShown()) {
        flags |= FLAG_BUTTONS_SHOWN;
        height = static_cast<uint16_t>(height - BUTTONS_HEIGHT);
    }
}

// The content is kept as an untyped pointer and is not owned. printButtons() reads it as a String
// for the text types and as an Image for the icon types, so type and content must agree. An index
// outside 0 to 4 is ignored.
void Form::setButton(int index, SoftKeyType type, const void* content)
{
    if (index < 0 || index >= 5)
        return;
    buttons[index].type = type;
    buttons[index].content = content;
}

void Form::setColor(DisplayAdapter* view, ColorRole role)
{
    view->setColor(GetColor(role));
}

// Only raises a flag for the manager, so the screen still exists when this call returns.
void Form::removeForm()
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->closeRequested = true;
}

// Returns true for a key it has dealt with. The power key counts as dealt with even while
// powerFormDisabled keeps it from closing anything.
bool Form::buttonClickedDefault(ButtonCode key, int)
{
    switch (key) {
    case KEY_POWER:
        if (!powerFormDisabled) {
            powerFormBtnPressed = true;
            if (FormManager* manager = FormManager::instance(nullptr))
                manager->closeAllRequested = true;
        }
        return true;
    case KEY_TRIM1_UP:
    case KEY_TRIM1_DOWN:
        handleTrim(0, key == KEY_TRIM1_UP);
        return true;
    case KEY_TRIM2_UP:
    case KEY_TRIM2_DOWN:
        handleTrim(1, key == KEY_TRIM2_UP);
        return true;
    case KEY_TRIM3_UP:
    case KEY_TRIM3_DOWN:
        handleTrim(2, key == KEY_TRIM3_UP);
        return true;
    case KEY_TRIM4_UP:
    case KEY_TRIM4_DOWN:
        handleTrim(3, key == KEY_TRIM4_UP);
        return true;
    default:
        return false;
    }
}

// Steps the trim and any trim chained to it, then decides whether a held key may go on. With USB
// connected, no trim moves and the key must be let go.
void Form::handleTrim(short trim, bool up)
{
    FormManager* manager = FormManager::instance(nullptr);
    if (UsbConnected.load()) {
        if (manager)
            manager->waitRelease = true;
        return;
    }
    Model& model = config.model;
    const short before = model.getTrim(trim, false, nullptr);
    const short after = up ? model.trimUp(trim) : model.trimDown(trim);
    const int chained = moveChainedTrim(trim, up, nullptr);
    const bool moved = after != before;
    // A moving trim stops at the centre and at both ends: going from 1 to 0 asks for a release,
    // going from 2 to 1 does not. A trim that could not move stops the key only if no chained trim
    // moved either.
    const bool stopHere = moved ? (after == 100 || after == 0 || after == -100) : chained == 0;
    if (stopHere && manager)
        manager->waitRelease = true;
}

// Moves at most one of the trims 4 and 5, the first that follows this trim and still has room, and
// returns 1 if one moved. If trim 4 already stands at 100, an upward step passes to trim 5 when
// that follows the same source. The value is written only on a move.
int moveChainedTrim(short trim, bool up, short* value)
{
    Model& model = config.model;
    FlightMode* mode = model.getActualFlightMode(false);
    if (!mode)
        return 0;
    const SwitchItem* followers[2] = {&mode->trimControl5, &mode->trimControl6};
    for (int i = 0; i < 2; ++i) {
        // A follower is tied to its trim by source number, so trim 2 looks for source 108.
        if (followers[i]->source != 106 + trim)
            continue;
        const short index = static_cast<short>(4 + i);
        const short current = model.getTrim(index, false, nullptr);
        if (up && current <= 99) {
            const short moved = model.trimUp(index);
            if (value)
                *value = moved;
            return 1;
        }
        if (!up && current >= -99) {
            const short moved = model.trimDown(index);
            if (value)
                *value = moved;
            return 1;
        }
    }
    return 0;
}

void Form::setStatusMessage(const char* text, int seconds)
{
    // A word from work on the file worker goes to the status line with the firmware's next step.
    if (FileWork::isWorkerThread()) {
        // The text is copied because the caller's buffer may be gone when the callback runs; the
        // separate mark lets a null text arrive as null.
        const std::string copy = text ? text : "";
        const bool none = !text;
        FileWork::onCollect([copy, none, seconds] { setStatusMessage(none ? nullptr : copy.c_str(), seconds); });
        return;
    }
    setStatusText(text, seconds);
    // A plain message carries no announcement, so one still waiting from an earlier message is
    // dropped.
    messageClass = 0;
    messageType = 0;
    messageVoiceWaiting = false;
}

// A null text clears the line, and its expiry is set to the present moment.
void Form::setStatusMessage(String* text, int seconds)
{
    setStatusMessage(text ? text->c_str() : nullptr, text ? seconds : 0);
}

// An announcement is queued only when the class and type differ from the current pair. A warning
// repeated in every step therefore renews its text and time but is not spoken again until the pair
// changes or the message expires.
void Form::setStatusMessage(const char* text, unsigned char cls, unsigned char type, int seconds)
{
    setStatusText(text, seconds);
    if (cls == messageClass && type == messageType)
        return;
    messageClass = cls;
    messageType = type;
    messageVoiceWaiting = true;
}

void Form::setStatusMessage(String* text, unsigned char cls, unsigned char type, int seconds)
{
    setStatusMessage(text ? text->c_str() : nullptr, cls, type, text ? seconds : 0);
}

// Asking does not clear the mark; it stays until the message expires or an empty one is set.
bool Form::isNewStatusMessage()
{
    return messageNew;
}

bool Form::isNewVoiceMessage()
{
    return messageVoiceWaiting;
}

// Hands out the waiting pair once. Either pointer may be null, and with nothing waiting neither
// target is written.
void Form::getNewVoiceMessage(unsigned char* cls, unsigned char* type)
{
    if (!messageVoiceWaiting)
        return;
    if (cls)
        *cls = messageClass;
    if (type)
        *type = messageType;
    messageVoiceWaiting = false;
}

// Points into the shared String, so the text is good only until the next message is set or the
// line expires.
const char* Form::getStatusMessage()
{
    return statusMessage.c_str();
}

namespace {

// Counts the closes and loads of the applications: a load whose files arrive after a later one
// was asked is not made.
unsigned luaLoadsAsked = 0;

// The files are read on the file worker; the applications load from memory once they came, unless
// another load or stop was asked meanwhile.
void loadLuaLater(int arg, std::function<void()> loaded)
{
    // Example: if this load is number 5 and reloadLua() runs before its files arrive, the counter
    // goes to 6 and then 7, and load 5 is dropped when collected.
    const unsigned asked = ++luaLoadsAsked;
    auto files = std::make_shared<Lua::AppFiles>();
    // The ids are gathered here so that the worker gets its own list and does not read the model
    // while the firmware may change it.
    const std::vector<unsigned> wanted = Lua::appIdsOf(&config.model.luaApps);
    FileWork::postRead(
        [files, wanted] {
            Lua::readApps(wanted, files.get());
            return 0;
        },
        [files, asked, arg, loaded = std::move(loaded)](int) {
            // The state may have changed while the files were being read, so it is checked again
            // before loading.
            if (asked != luaLoadsAsked || Lua::isActive() || Config::isTurningOff())
                return;
            // A failed load is reported in the status line, and the init step and the callback
            // still follow.
            if (Lua::loadApps(*files, &config.model.luaApps, false) != 0)
                Form::setStatusMessage(locale.get(692), 3);
            Lua::runStep(Lua::APP_INIT, arg);
            if (loaded)
                loaded();
        });
}

} // namespace

void Form::disableLuaBackup()
{
    // Counted before the active check, so a load whose files are still being read is cancelled
    // too.
    ++luaLoadsAsked;
    if (!Lua::isActive())
        return;
    // The parameters have to be saved while the applications are still open.
    Lua::backupAppParams(&config.model.luaApps);
    Lua::close();
}

void Form::enableLuaLoad(int arg)
{
    // Turning off, the screens closing on the way out load no applications again.
    if (Lua::isActive() || Config::isTurningOff())
        return;
    loadLuaLater(arg, nullptr);
}

// Closes the applications and loads them again. The owner guards only the callback: the load goes
// ahead without it, but loaded() is skipped once the owner is gone. An empty weak_ptr also counts
// as expired.
void Form::reloadLua(std::weak_ptr<void> owner, std::function<void()> loaded)
{
    disableLuaBackup();
    if (Config::isTurningOff())
        return;
    loadLuaLater(0, [owner = std::move(owner), loaded = std::move(loaded)] {
        if (loaded && !owner.expired())
            loaded();
    });
}

void Form::useContentArea(DisplayAdapter* view)
{
    view->resetDimensions();
    view->scroll(0);
}

// Paints the title and, where the screen has help, an icon with a hint that fades in and out as
// the manager's helpTimeout grows. Up to 5000 only the dim icon shows, below 10000 the hint fades
// in, and below 15000 it fades out.
void Form::printTitle(DisplayAdapter* view)
{
    if (!title)
        return;
    const int w = view->getWidth();
    const int textWidth = Font::getFontWidth(FONT_BIG, title->c_str(), -1);
    const int titleY = 19 - Font::getFontHeight(FONT_BIG) / 2;
    int titleX = w / 2 - textWidth / 2;
    const bool hinted = !isChineseLanguage() && help != 0;
    if (!hinted) {
        setColor(view, CR_TEXT);
        view->string(titleX, titleY, *title, FONT_BIG);
        view->line(5, TITLE_HEIGHT, w - 6, TITLE_HEIGHT, false);
        return;
    }

    FormManager* manager = FormManager::instance(nullptr);
    int t = manager ? manager->helpTimeout : 0;
    // Once the hint has run its course, the count is set back on each paint before it can reach
    // 5000, so the hint does not start again.
    if (helpDisplayed && t <= 4999) {
        if (manager)
            manager->helpTimeout = 0;
        t = 0;
    }
    unsigned iconOpacity = 127;
    // A value of -1 means the hint is not painted at all.
    int hintOpacity = -1;
    if (t > 5000 && t <= 9999) {
        // At t = 6000, f is 125, which gives the hint 125 and the icon 252; the hint reaches its
        // full 255 at t = 7040. The fade-out below mirrors this, with f = 125 again at t = 14000.
        const int f = (t - 5000) / 8;
        hintOpacity = std::min(f, 255);
        iconOpacity = static_cast<unsigned>(std::min(f + 127, 255));
    } else if (t >= 10000 && t <= 14999) {
        helpDisplayed = true;
        const int f = (15000 - t) / 8;
        hintOpacity = std::min(f, 255);
        iconOpacity = static_cast<unsigned>(std::min(f + 127, 255));
    } else if (t >= 15000) {
        hintOpacity = 0;
    }

    const int iconX = w - 24 - 5;
    String* hint = locale.get(710);
    const int hintWidth = Font::getFontWidth(FONT_MINI, hint->c_str(), -1);
    const int hintX = iconX - hintWidth - 20;
    // The hint's block must not cover the title: while it shows, a title reaching it moves left
    // as far as it must; one too long for that keeps its place and only the icon shows.
    if (hintOpacity > 0 && titleX + textWidth + 4 > hintX) {
        // Example for a 320 px view and a 100 px hint: hintX is 171. A 150 px title moves from 85
        // to 17, while a 170 px one would land at -3, inside the 5 px margin, so the hint gives
        // way.
        if (hintX - 4 - textWidth >= 5)
            titleX = hintX - 4 - textWidth;
        else
            hintOpacity = -1;
    }
    setColor(view, CR_TEXT);
    view->string(titleX, titleY, *title, FONT_BIG);
    view->line(5, TITLE_HEIGHT, w - 6, TITLE_HEIGHT, false);
    if (hintOpacity >= 0) {
        useRole(view, CR_SECONDARY, static_cast<unsigned>(hintOpacity));
        // The block starts 20 px before the icon's hint text area and runs past the right edge of
        // the view, so the icon lies on it as well.
        view->filledRectangle(hintX, 1, static_cast<unsigned>(24 + hintWidth + 30), 20 + 10);
        useRole(view, CR_TEXT, static_cast<unsigned>(hintOpacity));
        view->string(iconX - hintWidth - 5, 8, *hint, FONT_MINI);
        setColor(view, CR_TEXT);
    }
    drawPicture(view, Images::Help, iconX, 5, iconOpacity);
    // Drawing the icon may leave a translucent colour on the view; later painting needs the role's
    // own colour back.
    setColor(view, CR_TEXT);
}

// Five keys at steps of 64 px fill 320 px. The first four are 62 px wide, which leaves a 2 px gap
// after each, and the last takes the full 64.
void Form::printButtons(DisplayAdapter* view)
{
    if (!buttonsShown())
        return;
    const int top = view->getHeight() - BUTTONS_HEIGHT;
    for (int i = 0; i < 5; ++i) {
        const SoftKey& key = buttons[i];
        const int left = 64 * i;
        const unsigned keyWidth = i == 4 ? 64 : 62;
        ColorRole fill;
        ColorRole ink;
        bool framed = false;
        switch (key.type) {
        case BUTTON_ICON:
        case BUTTON_TEXT:
            fill = CR_HIGHLIGHT;
            ink = CR_HIGHLIGHT_TEXT;
            break;
        case BUTTON_TEXT_ACTIVE:
        case BUTTON_ICON_ACTIVE:
            fill = CR_SECONDARY;
            ink = CR_DARK;
            framed = true;
            break;
        case BUTTON_TEXT_ALT:
        case BUTTON_ICON_ALT:
            fill = CR_SECONDARY;
            ink = CR_SECONDARY_TEXT;
            break;
        // An unused key is still filled, so the bar has no holes and nothing from an earlier paint
        // shows there.
        case BUTTON_NONE:
            setColor(view, CR_HIGHLIGHT);
            view->filledRectangle(left, top, keyWidth, BUTTONS_HEIGHT);
            continue;
        default:
            continue;
        }
        setColor(view, fill);
        view->filledRectangle(left, top, key.type == BUTTON_ICON_ACTIVE ? 62u : keyWidth, BUTTONS_HEIGHT);
        setColor(view, ink);
        // Two nested outlines, one pixel apart, make the thicker frame of an active key.
        if (framed) {
            view->rectangle(left, top, 62, BUTTONS_HEIGHT, 0);
            view->rectangle(left + 1, top + 1, 60, BUTTONS_HEIGHT - 2, 0);
        }
        const bool isText = key.type == BUTTON_TEXT || key.type == BUTTON_TEXT_ACTIVE || key.type == BUTTON_TEXT_ALT;
        if (isText) {
            String* label = static_cast<String*>(const_cast<void*>(key.content));
            if (!label)
                continue;
            // A text too wide for the big face takes the 14 x 18 bold one; the key's own view
            // keeps whatever still does not fit from spilling into the next key (and reports it
            // as cut).
            const Font_Enum style = key.type == BUTTON_TEXT ? FONT_REVERSED : FONT_NORMAL;
            Font_Enum font = FONT_BIG | style;
            int labelWidth = Font::getFontWidth(font, label->c_str(), -1);
            int y = 1;
            // The label is measured again after the change of face, because centring depends on
            // the width actually drawn.
            if (labelWidth > cKEY_TEXT_ROOM) {
                font = FONT_BOLD | style;
                labelWidth = Font::getFontWidth(font, label->c_str(), -1);
                y = (BUTTONS_HEIGHT - Font::getFontHeight(FONT_BOLD)) / 2 + 1;
            }
            DisplayAdapter keyView(view);
            keyView.setDimensions(static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(keyWidth), BUTTONS_HEIGHT);
            // Coordinates are relative to the key here, and 32 is the middle of its 64 px step: a
            // 40 px label starts at 12.
            keyView.string(32 - labelWidth / 2, y, *label, font);
        } else {
            const Image* image = static_cast<const Image*>(key.content);
            if (!image)
                continue;
            const Font_Enum style = key.type == BUTTON_ICON ? FONT_REVERSED : FONT_NORMAL;
            // Centres the picture on the same middle line: a 24 px wide icon on the second key
            // starts at 64 + 32 - 12 = 84.
            view->bitmap(*image, left + 32 - image->width / 2, top + 12 - image->height / 2, style);
        }
    }
}

// Paints the root frame within the screen's content area. With FLAG_WIDGETS_ON_TOP, a visible
// frame first has its area cleared, so anything painted there earlier disappears behind the
// widgets.
void Form::printComponent(DisplayAdapter* view)
{
    if (!rootFrame)
        return;
    view->setDimensions(frameX, frameY, width, height);
    DisplayAdapter child(view);
    if ((flags & FLAG_WIDGETS_ON_TOP) && rootFrame->isVisible()) {
        setColor(&child, CR_BACKGROUND);
        // A negative size is raised to 0, since the cast to unsigned would turn it into a huge
        // one.
        child.filledRectangle(0, 1, static_cast<unsigned>(std::max<short>(rootFrame->width, 0)),
                              static_cast<unsigned>(std::max<short>(rootFrame->height, 0)));
        rootFrame->printComponent(&child, false);
    } else {
        rootFrame->printComponent(view, false);
    }
}

// Expiry takes place here, during painting. Resetting class and type along with the text lets the
// same warning be announced again when it returns later.
void Form::printStatusMessage(DisplayAdapter* view)
{
    if (Config::getTimestamp() >= messageTimeout || statusMessage.isEmpty()) {
        statusMessage.clear();
        messageTimeout = 0;
        messageClass = 0;
        messageType = 0;
        messageNew = false;
        messageVoiceWaiting = false;
        return;
    }
    const int w = view->getWidth();
    const int lineHeight = Font::getFontHeight(FONT_BOLD);
    const int newline = statusMessage.find('\n');
    // With an 18 px line the band is 42 px high for one line and 64 px for two.
    const unsigned bandHeight = static_cast<unsigned>(newline < 0 ? lineHeight + 24 : 2 * lineHeight + 28);
    // What the band covers (a title, a picture) is cleared first: only the band shows through.
    useRole(view, CR_BACKGROUND, 255);
    view->filledRectangle(0, 0, static_cast<unsigned>(w), bandHeight);
    useRole(view, CR_DARK, 200);
    view->filledRectangle(0, 0, static_cast<unsigned>(w), bandHeight);
    useRole(view, CR_DARK_TEXT, 200);
    if (newline < 0) {
        const int textWidth = Font::getFontWidth(FONT_BOLD, statusMessage.c_str(), -1);
        view->string(w / 2 - textWidth / 2, 10, statusMessage.c_str(), FONT_BOLD);
        return;
    }
    char first[256];
    std::memcpy(first, statusMessage.c_str(), static_cast<size_t>(newline));
    first[newline] = '\0';
    // Only the first line break splits the text; everything after it is drawn as the second line.
    const char* second = statusMessage.c_str() + newline + 1;
    const int firstWidth = Font::getFontWidth(FONT_BOLD, first, -1);
    view->string(w / 2 - firstWidth / 2, 10, first, FONT_BOLD);
    const int secondWidth = Font::getFontWidth(FONT_BOLD, second, -1);
    // The second line starts 4 px below the first: with 18 px lines, the first covers 10 to 28 and
    // the second starts at 32.
    view->string(w / 2 - secondWidth / 2, lineHeight + 14, second, FONT_BOLD);
}
