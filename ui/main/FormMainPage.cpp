/*
 * Draws the home screen and runs its keys: a page of telemetry tiles, the model box with its
 * status, the quick settings frame and the softkeys. placeItems alone lays the item list out on
 * pages; paint, page change and view state go through it. The timer tick opens the screens that a
 * condition calls for and counts towards the next snapshot; the paint takes that snapshot and sets
 * flags which the key handler reads later. addViewState has to follow what the tiles draw. List
 * items are looked up between startEditing and finishEditing and copied if they are used
 * afterwards.
 */
#include "ui/main/FormMainPage.h"

#include "base/Clock.h"
#include "devices/DeviceStruct.h"
#include "devices/VelaboxText.h"
#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/runtime/TransmitterVariant.h"
#include "model/telemetry/TelemetryLists.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Control.h"
#include "base/HostInputs.h"
#include "base/HostState.h"
#include "model/Timer.h"
#include "screens/devices/FormDataAnalyzer.h"
#include "screens/setup/FormSelectModel.h"
#include "screens/sound/FormPreflightAlarm.h"
#include "screens/system/FormConvertSwitches.h"
#include "screens/system/FormTrainer.h"
#include "screens/system/FormUsb.h"
#include "screens/system/FormViolated.h"
#include "screens/tuning/FormTrim.h"
#include "screens/tuning/FormWizard.h"
#include "settings/Locale.h"
#include "screens/system/FormDebugConfig.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/ViewState.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormMainMenu.h"
#include "ui/main/MenuState.h"
#include "ui/main/TelemetryText.h"

#include <algorithm>
#include <cstring>

namespace {

// The tile grid: a left tile starts at x 5 and ends at 157, 8 px before the right column at 165.
// Four rows of 45 px make the 180 px of a full page.
constexpr int cTILE_WIDTH = 152;
constexpr int cTILE_HEIGHT = 45;
// Right edge of the values inside a tile, 7 px short of its width of 152.
constexpr int cVALUE_RIGHT = 145;
constexpr int cMODEL_RUNNING = 4;
// packetTimeout2 below this limit counts as a live trainer link, both in the model box and in the
// view state.
constexpr int cLINK_TIMEOUT = 2000;
constexpr uint16_t cPOWER_STATUS_USB = 0x02;
constexpr uint16_t cPOWER_STATUS_SUPPLY = 0x04;
constexpr uint16_t cPOWER_STATUS_CHARGING = 0x08;
// The tick raises paintCounter by one and a paint that takes a snapshot sets it to 0, so counts 1
// to 14 reuse the old link values and 15 brings new ones. At 20 ms a tick that is about every 300
// ms.
constexpr int cPAINT_SNAPSHOT = 14;
// Host control slots the page's values can follow (sticks, sliders and switches).
constexpr int cHOST_SLOTS = 32;
// The same bit as cPOWER_STATUS_USB, tested on the same power status word, so the two must stay
// equal.
constexpr uint16_t cUSB_CONNECTED = 0x02;
const char* const cLOGO_FILE = "./Img/logo.bin";

// Text numbers for locale.get. The order of the entries has no meaning, but each value must match
// the number of its text.
enum Message {
    MSG_CHARGING = 4,
    MSG_OFF = 7,
    MSG_VOLT = 34,
    MSG_MODE = 38,
    MSG_STOP = 40,
    MSG_ON = 6,
    MSG_TELEMETRY = 45,
    MSG_RX_LOG_OFF = 46,
    MSG_VOLUME = 47,
    MSG_BACKLIGHT_TYPE = 48,
    MSG_INTENSITY = 49,
    MSG_BACKLIGHT_10S = 50,
    MSG_BACKLIGHT_60S = 51,
    MSG_BACKLIGHT_ALWAYS = 52,
    MSG_COLOR_PROFILE = 619,
    MSG_AUTO_BACKLIGHT = 621,
    MSG_OK = 10,
    MSG_START = 225,
    MSG_DATA = 305,
    MSG_CONNECT_USB = 434,
    MSG_CLEARED = 679,
    MSG_PAIR_NOW = 683,
    MSG_CLEAR = 41,
    MSG_PAGE = 43,
    MSG_TRIM = 115,
    MSG_TEACHER = 240,
    MSG_STUDENT = 241,
    MSG_VOLTAGE_RX = 258,
    MSG_TX_BATTERY = 259,
    MSG_TIMER = 264,
    MSG_USER_NAME = 303,
    MSG_USB = 310,
    MSG_IDLE = 344,
    MSG_ANTENNA = 377,
    MSG_MEMORY = 387,
    MSG_VELABOX = 395,
    MSG_DC_SUPPLY = 401,
    MSG_DOUBLE_PATH = 435,
    MSG_MODEL_TIME = 446,
    MSG_PIN = 694,
};

// Values compared with the itemId of a built-in list item. An id that has no case in printBuiltIn,
// such as 12, gets its frame and title strip but no content.
enum BuiltInId {
    BUILT_IN_FLIGHT_MODE = 1,
    BUILT_IN_ANTENNA = 2,
    BUILT_IN_ANTENNA2 = 3,
    BUILT_IN_RX_VOLTAGE = 4,
    BUILT_IN_USER_NAME = 5,
    BUILT_IN_DEBUG = 6,
    BUILT_IN_TERMINAL = 7,
    BUILT_IN_TRIM = 8,
    BUILT_IN_TX_VOLTAGE = 9,
    BUILT_IN_MODEL_TIME = 10,
    BUILT_IN_MODEL_IMAGE = 11,
    BUILT_IN_ANTENNA_900 = 13,
    BUILT_IN_SERVO_TELEMETRY = 14,
};

// Top left corner of each slot, in the order in which items fill a page: two on the left, then
// four on the right. The lower left stays free for the model box that displayPaging draws from y
// 95, and slots 4 and 5 share their place with the logo.
const struct
{
    short x;
    short y;
} cSlots[FormMainPage::SLOTS] = {{5, 0}, {5, 45}, {165, 0}, {165, 45}, {165, 90}, {165, 135}};

// The common beat of the blinking marks. The paint and addViewState both use it, so that a mark
// going on or off also changes the view state.
bool oddSecond()
{
    return (Config::getTimestamp() & 1) != 0;
}

bool isTerminalBox(const TimerTelemList& item)
{
    return item.getType() == DISPLAYED_BUILT_IN && item.itemId == BUILT_IN_TERMINAL;
}

// Draws text so that it ends at x = right.
void printRight(DisplayAdapter* view, String& text, int right, int y, Font_Enum font)
{
    // The start is found by subtracting the text width: a text 30 px wide with right = 145 starts
    // at x 115.
    view->string(right - Font::getFontWidth(font, text.c_str(), -1), y, text, font);
}

void printRight(DisplayAdapter* view, const char* text, int right, int y, Font_Enum font)
{
    view->string(right - Font::getFontWidth(font, text, -1), y, text, font);
}

bool doublePath()
{
    return config.getTrainerMode() == TRAINER_DOUBLE_PATH;
}

} // namespace

// paintCounter starts at 15, above the snapshot limit, so the first paint fills the link values
// before a tile reads them. FLAG_FIRST_TICK stays set until the first tick that finds a form
// manager.
FormMainPage::FormMainPage()
    : model(&config.model), currentPage(0), lastPage(0), selectedLap(-1), pageFlags(FLAG_FIRST_TICK),
      paintCounter(15), text1(40), text2(40), logoResult(0), logoLoaded(false), luaWindow(nullptr), luaWindowId(0),
      kbMode(false), loading(false), settingsRow(0), colorBox(nullptr), loggingBox(nullptr), mutedBox(nullptr),
      volumeLabel(nullptr), volumeBox(nullptr), backlightBox(nullptr), autoBox(nullptr), brightnessBox(nullptr),
      loggingTexts{}, backlightTexts{}, kbExtraBit(0), preflightCountdown(PREFLIGHT_TICKS), trimCountdown(0), pageSwitchState(0)
{
    setButtonIcon(0, &Images::Options);
    setButtonIcon(1, &Images::ButtonLeft, BUTTON_ICON_ALT);
    setButtonIcon(2, &Images::ButtonRight, BUTTON_ICON_ALT);
    setButtonText(3, locale.get(MSG_STOP));
    setButtonText(4, locale.get(MSG_CLEAR));
    frameY = 28;
    frameX = 0;
    flags |= FLAG_WIDGETS_ON_TOP;
    auto* frame = new Frame(250, 185 - 28, 5, true, true);
    frame->setBorder(BORDER_RECTANGLE);
    frame->setVisible(false);
    // The frame has to be in place before rebuildMenu, which gets it back through getComponent and
    // fills it.
    setComponent(frame);
    rebuildMenu();
}

FormMainPage::~FormMainPage() = default;

int FormMainPage::getTimeout()
{
    return 20;
}

// Tells placeItems how many slots an item takes and printForm how large its tile is. For a Lua
// window its own size comes first: 3 or more takes the page, 2 is double, 1 is normal whatever the
// list says, and only size 0 leaves the choice to the item's double-size flag. An application
// without a window counts as normal.
FormMainPage::ItemSize FormMainPage::getItemSize(const TimerTelemList& item)
{
    // This test comes before the double-size flag is looked at, because on a terminal item that
    // flag selects the second box and says nothing about its size.
    if (isTerminalBox(item))
        return SIZE_TERMINAL;
    if (item.getType() == DISPLAYED_LUA) {
        const Lua::TelemetryWindow* window = Lua::getTelemetry(static_cast<unsigned>(item.itemId), item.param);
        if (!window)
            return SIZE_NORMAL;
        if (window->size >= 3)
            return SIZE_PAGE;
        if (window->size == 2 || (window->size == 0 && (item.kind & TimerTelemList::FLAG_DOUBLE_SIZE)))
            return SIZE_DOUBLE;
        return SIZE_NORMAL;
    }
    return (item.kind & TimerTelemList::FLAG_DOUBLE_SIZE) ? SIZE_DOUBLE : SIZE_NORMAL;
}

// Shared by every instance. While on, the tick leaves out checks that have nothing to do,
// checkButtons stops at unchanged keys and getPageSlots walks the list once; while off, all of
// that runs in full.
bool FormMainPage::stepShortcuts = true;

void FormMainPage::setStepShortcuts(bool on)
{
    stepShortcuts = on;
}

// Lays the items out from the start of the list and returns the index of the one that starts at
// wantPage and wantSlot, or -1. With maxPage the walk covers the whole list and reports the last
// page in use. With pageSlots it also notes the starting items of wantPage; free slots are not
// written, so the caller fills the array with -1 first. Example: normal, double, normal, terminal
// start at slots 0, 2 and 4 of page 0 and at slot 0 of page 1.
int FormMainPage::placeItems(int wantPage, int wantSlot, int* maxPage, int* pageSlots)
{
    int page = 0;
    int slot = 0;
    int last = 0;
    int found = -1;
    Model::startEditing();
    for (int index = 0;; ++index) {
        const TimerTelemList* item = model->getDisplayedItem(static_cast<short>(index), flightModeIndex);
        if (!item)
            break;
        const ItemSize size = getItemSize(*item);
        // A double tile in slot 5 would run from y 135 to 225, past the 180 px page, and a
        // terminal or page item needs the page from its top. Both move on to a new page and leave
        // the rest of the old one empty.
        if ((size == SIZE_DOUBLE && slot == 5) || ((size == SIZE_TERMINAL || size == SIZE_PAGE) && slot != 0)) {
            ++page;
            // In slot 1 a double tile would reach from y 45 to 135, into the model box at y 95, so
            // slot 1 is left empty and the item goes to the top of the right column.
            slot = 0;
        } else if (size == SIZE_DOUBLE && slot == 1) {
            slot = 2;
        }
        // Pages only grow along the list, so nothing after this point can belong to the wanted
        // page. A caller that wants the page count has to go on to the end.
        if (!maxPage && page > wantPage)
            break;
        // Taken only when an item really lands on the page. Six normal items leave page at 1 after
        // the last step, but last is still 0, so no empty page is counted.
        last = page;
        if (pageSlots && page == wantPage)
            pageSlots[slot] = index;
        if (page == wantPage && slot == wantSlot) {
            found = index;
            if (!maxPage)
                break;
        }
        switch (size) {
        case SIZE_NORMAL:
            ++slot;
            break;
        case SIZE_DOUBLE:
            slot += 2;
            break;
        case SIZE_TERMINAL:
            // The terminal tile is 90 px high and spans both columns, which uses up slots 0 to 3;
            // the next item goes to slot 4.
            slot = 4;
            break;
        case SIZE_PAGE:
            slot = SLOTS;
            break;
        }
        if (slot >= SLOTS) {
            ++page;
            slot = 0;
        }
    }
    // Each way out of the loop is a break, so this call closes the startEditing above on every
    // path.
    model->finishEditing(false);
    if (maxPage)
        *maxPage = last;
    return found;
}

int FormMainPage::getDisplayIndex(int page, int slot)
{
    return placeItems(page, slot, nullptr);
}

// Gives the starting item of each slot on one page, -1 where none starts. A slot covered by the
// lower half of a double tile is -1 as well. The two ways below give the same result; the first
// walks the list once per slot, the second once in all.
void FormMainPage::getPageSlots(int page, int* indexes)
{
    for (int slot = 0; slot < SLOTS; ++slot)
        indexes[slot] = -1;
    if (!stepShortcuts) {
        for (int slot = 0; slot < SLOTS; ++slot)
            indexes[slot] = getDisplayIndex(page, slot);
        return;
    }
    // Slot -1 never matches, so the walk does not end at a hit but runs through the whole page and
    // fills the array.
    placeItems(page, -1, nullptr, indexes);
}

// Neither page nor slot -1 can match, so only the page count comes out. An empty list gives 0,
// which means one page without tiles.
int FormMainPage::getMaxTelemetryIndex()
{
    int last = 0;
    placeItems(-1, -1, &last);
    return last;
}

// Creates the quick settings rows anew and stores the pointers that setValues, setConfig and
// updateVolumeRow work with. It runs in the constructor and after a language change, since the
// labels take their text when they are created.
void FormMainPage::rebuildMenu()
{
    Frame* frame = getComponent();
    frame->setFocus(false);
    frame->clearComponents();
    colorBox = nullptr;
    // The debug link, when present, is the first entry and moves the rows below it down by one.
    if (config.getDebug())
        frame->addComponent(new Link("Debug form", -1, FormDebugConfig::instance, nullptr));

    auto* row = new Row(1);
    row->addComponent(new Label(*locale.get(MSG_COLOR_PROFILE), FONT_NORMAL), -1);
    colorBox = new CharSelectbox(ColorProfileNames(config.getLanguage()), COLOR_PROFILE_COUNT, FONT_NORMAL);
    row->addComponent(colorBox, -1);
    frame->addComponent(row);

    // The index in the box is cast straight to LoggingMode in setConfig and set from it in
    // setValues, so these texts must keep the order of that type's values.
    loggingTexts[0] = locale.get(MSG_OFF);
    loggingTexts[1] = locale.get(MSG_RX_LOG_OFF);
    loggingTexts[2] = locale.get(MSG_ON);
    row = new Row(1);
    row->addComponent(new Label(*locale.get(MSG_TELEMETRY), FONT_NORMAL), 90);
    loggingBox = new Selectbox(loggingTexts, 3, FONT_NORMAL, false);
    row->addComponent(loggingBox, 160);
    frame->addComponent(row);

    row = new Row(1);
    row->addComponent(new Label(*locale.get(MSG_VOLUME), FONT_NORMAL), 94);
    // Only a sign that the volume is zero: it cannot take the focus and stays hidden until
    // setValues or updateVolumeRow finds a master volume of 0.
    mutedBox = new Buttonbox(&Images::ReproOff);
    mutedBox->setDimensions(static_cast<short>(Images::ReproOff.width), static_cast<short>(Images::ReproOff.height), 0);
    mutedBox->disableFocus(true);
    mutedBox->setVisible(false);
    row->addComponent(mutedBox, 16);
    // Stays empty until updateVolumeRow writes the name of an assigned volume control into it.
    volumeLabel = new Label("", FONT_MINI);
    volumeLabel->setDimensions(20, 18, 0);
    row->addComponent(volumeLabel, 20);
    volumeBox = new Intbox(0, 16, 0, 1, 2, nullptr, FONT_NORMAL);
    row->addComponent(volumeBox, 150);
    frame->addComponent(row);

    auto* spacer = new Label("", FONT_NORMAL);
    spacer->setDimensions(-1, 15, 0);
    frame->addComponent(spacer);

    // As with the logging texts, the position is the BacklightMode value itself, so a new entry
    // must match that type.
    backlightTexts[0] = locale.get(MSG_OFF);
    backlightTexts[1] = locale.get(MSG_BACKLIGHT_10S);
    backlightTexts[2] = locale.get(MSG_BACKLIGHT_60S);
    backlightTexts[3] = locale.get(MSG_BACKLIGHT_ALWAYS);
    row = new Row(1);
    row->addComponent(new Label(*locale.get(MSG_BACKLIGHT_TYPE), FONT_NORMAL), 125);
    backlightBox = new Selectbox(backlightTexts, 4, FONT_NORMAL, false);
    row->addComponent(backlightBox, -1);
    frame->addComponent(row);

    row = new Row(1);
    row->addComponent(new Label(*locale.get(MSG_AUTO_BACKLIGHT), FONT_NORMAL), 210);
    autoBox = new Buttonbox(&Images::ConfirmSmall);
    row->addComponent(autoBox, -1);
    frame->addComponent(row);

    row = new Row(1);
    row->addComponent(new Label(*locale.get(MSG_INTENSITY), FONT_NORMAL), 130);
    brightnessBox = new Intbox(0, 1000, 0, 100, 4, nullptr, FONT_NORMAL);
    row->addComponent(brightnessBox, 150);
    frame->addComponent(row);

    for (Intbox* box : {volumeBox, brightnessBox}) {
        box->hideIcon = 1;
        box->showBar = 1;
        box->greyWhenDisabled = 1;
        box->showValue = 0;
    }
    for (FormComponent* widget : std::initializer_list<FormComponent*>{colorBox, loggingBox, mutedBox, volumeBox,
                                                                       backlightBox, autoBox, brightnessBox})
        widget->setCallback(setConfig, this);
    // The callbacks are already attached at this point; setValues raises loading so that filling
    // the widgets does not write the settings back.
    setValues();
    checkButtons();
}

// Copies the settings into the widgets. The colour profile comes from the model, the rest from the
// configuration. With the sound switched off the volume box shows 0 whatever volume is stored.
// loading is down again at the end, so later changes by the user reach setConfig.
void FormMainPage::setValues()
{
    loading = true;
    colorBox->setIndex(model->colorProfile);
    const bool automatic = config.getBacklightAuto();
    autoBox->image = automatic ? &Images::ConfirmSmall : &Images::RejectSmall;
    brightnessBox->disableFocus(automatic);
    loggingBox->setIndex(static_cast<int>(config.getLogStatus()));
    volumeBox->setValue(static_cast<short>(config.isSoundEnabled() ? config.getVolume() : 0), false);
    mutedBox->setVisible(config.getVolumeValue(VOLUME_MASTER) == 0);
    backlightBox->setIndex(static_cast<int>(config.getBacklightMode()));
    brightnessBox->setValue(config.getBacklightVal(), false);
    loading = false;
}

// The one callback of all quick settings widgets. It writes every value each time instead of
// finding out which one changed; sender matters only for the automatic backlight, which is a
// toggle without a value of its own. While loading is set the change came from the page itself and
// is ignored.
void FormMainPage::setConfig(void* context, FormComponent* sender)
{
    auto* page = static_cast<FormMainPage*>(context);
    if (page->loading)
        return;
    Model::startEditing();
    page->model->colorProfile = static_cast<uint8_t>(page->colorBox->selectedIndex());
    page->model->finishEditing(true);
    // The profile is kept twice, in the model and in the configuration, and both have to be set
    // together.
    config.setColorProfile(static_cast<unsigned char>(page->colorBox->selectedIndex()));
    if (sender == page->autoBox) {
        const bool automatic = !config.getBacklightAuto();
        config.setBacklightAuto(automatic);
        page->autoBox->image = automatic ? &Images::ConfirmSmall : &Images::RejectSmall;
        page->brightnessBox->disableFocus(automatic);
    }
    config.setLogStatus(static_cast<LoggingMode>(page->loggingBox->selectedIndex()));
    config.setVolume(static_cast<unsigned char>(page->volumeBox->selectedValue()));
    config.setBacklightMode(static_cast<BacklightMode>(page->backlightBox->selectedIndex()));
    config.setBacklightVal(page->brightnessBox->selectedValue());
}

// Brings the hidden widgets up to date before they are shown, because the tick may have skipped
// the volume row while the frame was closed.
void FormMainPage::openSettings()
{
    setValues();
    if (stepShortcuts) {
        updateVolumeRow();
        // updateVolumeRow leaves loading set. It must be cleared here, or the user's changes would
        // be dropped by setConfig until the next tick clears it.
        loading = false;
    }
    Frame* frame = getComponent();
    frame->setVisible(true);
    // Returns to the row left last time; if that row cannot take the focus, the first one gets it.
    if (!frame->setFocus(true, settingsRow))
        frame->setFocus(true, 0);
}

// Hides the quick settings, and saves them unless the configuration is locked. Key 1 asks for the
// focus to be dropped as well, while Esc leaves it.
void FormMainPage::closeSettings(bool dropFocus)
{
    Frame* frame = getComponent();
    if (!config.isLocked())
        config.saveInBackground();
    // The index has to be read before the focus is dropped. Without a focused row it may be
    // negative, and 0 is stored in that case.
    settingsRow = static_cast<int16_t>(std::max<int>(frame->getFocusIndex(), 0));
    frame->setVisible(false);
    if (dropFocus)
        frame->setFocus(false);
}

// Shows who rules the volume. With an assigned control the box follows the current volume and
// cannot be focused, and the control's name stands beside it; otherwise the box is free for the
// user and its value is left alone, so an edit is not overwritten. It sets loading and does not
// clear it: each caller has to do that.
void FormMainPage::updateVolumeRow()
{
    loading = true;
    SwitchItem* control = config.getVolumeControl(VOLUME_MASTER);
    if (control && control->isAssigned()) {
        volumeBox->disableFocus(true);
        volumeBox->setValue(static_cast<short>(config.isSoundEnabled() ? config.getVolume() : 0), false);
        const char* label = control->getLabel();
        // The label is set only when its text differs, so a tick with the same control leaves the
        // widget untouched. A null label counts as an empty one on both sides.
        if (std::strcmp(volumeLabel->text.c_str(), label ? label : "") != 0)
            volumeLabel->setLabel(label ? label : "");
    } else {
        volumeBox->disableFocus(false);
        if (volumeLabel->text.c_str()[0] != '\0')
            volumeLabel->setLabel("");
    }
    mutedBox->setVisible(config.getVolumeValue(VOLUME_MASTER) == 0);
}

bool FormMainPage::settingsOpen() const
{
    return rootFrame && rootFrame->isVisible();
}

// Hands the screen to the manager, or deletes it when there is none, so the caller gives up the
// pointer either way. waitRelease is passed on; the trim overview is opened with false.
void FormMainPage::openScreen(Form* screen, bool waitRelease)
{
    // Raises the same upper four bits that the tick stores outside kbMode, so they are set before
    // the new screen takes over, even if kbMode is on.
    KBButtons.fetch_or(0xF0);
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(screen, waitRelease);
    else
        delete screen;
}

// Tells whether the current page begins with a terminal item, which is what allows kbMode. A
// terminal item can start nowhere but in slot 0, so one look is enough. doubleKeys is written only
// if slot 0 has an item; the caller must set it beforehand.
bool FormMainPage::slot0TerminalBox(bool* doubleKeys)
{
    const int index = getDisplayIndex(currentPage, 0);
    bool terminal = false;
    Model::startEditing();
    const TimerTelemList* item = index < 0 ? nullptr : model->getDisplayedItem(static_cast<short>(index), flightModeIndex);
    if (item) {
        terminal = isTerminalBox(*item);
        if (doubleKeys)
            *doubleKeys = terminal && (model->statusFlags & Model::STATUS_DOUBLE_PATH) &&
                          (item->kind & TimerTelemList::FLAG_DOUBLE_SIZE);
    }
    model->finishEditing(false);
    return terminal;
}

// Sets the five softkeys from the page's state. It runs after each handled key and on each tick,
// so the state is first packed into one word and compared with the word of the last call. Whatever
// the keys come to depend on has to get a bit in that word, or a change of it alone would leave
// the old keys standing.
void FormMainPage::checkButtons()
{
    bool doubleKeys = false;
    const bool terminal = slot0TerminalBox(&doubleKeys);
    // Bit 1 goes into the key byte that the tick stores and marks the second box. With no terminal
    // item on the page the last value is kept.
    if (terminal)
        kbExtraBit = doubleKeys ? 2 : 0;
    // Everything the keys below depend on; while it stays the same they are already set.
    uint32_t shown = KEYS_KNOWN | static_cast<uint32_t>(kbMode) | static_cast<uint32_t>(terminal) << 1;
    // In kbMode the keys depend only on the two bits above, so page and timer bits stay out of the
    // word.
    if (!kbMode) {
        if (currentPage > lastPage)
            currentPage = lastPage;
        // Starting the timers cancels both the pending change of key 5 and the analyser on it, so
        // the key goes back to its clear text.
        if (timerButtonState == 1)
            pageFlags &= static_cast<uint8_t>(~FLAG_CLEAR_HELD);
        if (timerButtonState == 1 || !(pageFlags & FLAG_DATA_ANALYZER))
            pageFlags &= static_cast<uint8_t>(~FLAG_DATA_ANALYZER);
        // Example: on the first of two pages, with the settings closed and timerButtonState 0,
        // only bit 3 is added here. Starting the timers adds 1 << 8, the words differ and key 3
        // changes from start to stop. States outside 0 to 2 share the value 3, since they all
        // leave that key empty.
        shown |= static_cast<uint32_t>(settingsOpen()) << 2 | static_cast<uint32_t>(currentPage <= 0) << 3 |
                 static_cast<uint32_t>(currentPage >= lastPage) << 4 |
                 static_cast<uint32_t>((pageFlags & FLAG_DATA_ANALYZER) != 0) << 5 |
                 static_cast<uint32_t>(timerButtonState >= 0 && timerButtonState <= 2 ? timerButtonState : 3) << 8;
    }
    if (stepShortcuts && shown == shownKeys)
        return;
    shownKeys = shown;
    if (kbMode) {
        // The arrows take the alternative look once the terminal item has gone from slot 0,
        // although kbMode itself is still on.
        const SoftKeyType kind = terminal ? BUTTON_ICON : BUTTON_ICON_ALT;
        setButtonIcon(0, &Images::ButtonLeft, kind);
        setButtonIcon(1, &Images::ButtonRight, kind);
        setButtonIcon(2, &Images::ButtonDown, kind);
        setButtonIcon(3, &Images::ButtonUp, kind);
        setButtonText(4, locale.get(MSG_OK));
        return;
    }
    setButtonIcon(0, &Images::Options, settingsOpen() ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(1, &Images::ButtonLeft, currentPage <= 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(2, &Images::ButtonRight, currentPage >= lastPage ? BUTTON_ICON_ALT : BUTTON_ICON);
    // The text names what the next press does: state 0 starts, 1 stops, and 2 opens the collected
    // data. buttonClicked steps through the same states.
    switch (timerButtonState) {
    case 0:
        setButtonText(3, locale.get(MSG_START));
        break;
    case 1:
        setButtonText(3, locale.get(MSG_STOP));
        break;
    case 2:
        setButtonText(3, locale.get(MSG_DATA));
        break;
    default:
        setButton(3, BUTTON_NONE, nullptr);
        break;
    }
    if (pageFlags & FLAG_DATA_ANALYZER)
        setButtonIcon(4, &Images::Graph);
    else
        setButtonText(4, locale.get(MSG_CLEAR));
}

// Toggles kbMode. It can be entered only with a terminal item in slot 0, but left at any time,
// since a set kbMode makes on false. Each change is matched by one start or stop call; with
// nothing to change the function returns before either.
void FormMainPage::switchButtons()
{
    const bool on = slot0TerminalBox(nullptr) && !kbMode;
    if (on == kbMode)
        return;
    kbMode = on;
    if (on)
        Config::startKBButtons();
    else
        Config::stopKBButtons();
}

// Limits the page to the existing ones: with lastPage = 2 a request for 3 stays on 2 and -1
// becomes 0. The lap choice is dropped because the timers on the new page may be others.
void FormMainPage::changePage(int page)
{
    currentPage = static_cast<int16_t>(std::max(0, std::min(page, static_cast<int>(lastPage))));
    selectedLap = -1;
    pageFlags &= static_cast<uint8_t>(~FLAG_LAP_BROWSING);
}

// Resets timers, telemetry, trim auto-zero and preflight alarms for a new flight. A press with
// count above 1 passes true to clearTimers and then sets waitRelease in the manager.
// FLAG_CLEAR_HELD makes the release of the key turn key 5 into the analyser key.
void FormMainPage::clearFlight(int count)
{
    pageFlags |= FLAG_CLEAR_HELD;
    config.clearFlight();
    Model::startEditing();
    model->clearTimers(count > 1);
    model->resetTelemetry();
    model->resetTrimsAutozero();
    model->resetPreflightAlarms();
    preflightCountdown = PREFLIGHT_TICKS;
    model->finishEditing(true);
    setStatusMessage(locale.get(MSG_CLEARED), 3);
    pageFlags &= static_cast<uint8_t>(~FLAG_LAP_BROWSING);
    selectedLap = -1;
    if (count > 1) {
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->waitRelease = true;
    }
}

// Puts the page back to its starting state for a freshly loaded model. The counter value 15 makes
// the next paint take a new snapshot, so no link values from before are shown.
void FormMainPage::resetPageState()
{
    currentPage = 0;
    lastPage = 0;
    paintCounter = 15;
    pageSwitchState = 0;
    kbMode = false;
    selectedLap = -1;
    trimCountdown = 0;
    kbExtraBit = 0;
    preflightCountdown = PREFLIGHT_TICKS;
    luaWindow = nullptr;
    luaWindowId = 0;
    // Keeps the first-tick flag as it is, together with the two top bits, and clears all the
    // others.
    pageFlags &= static_cast<uint8_t>(FLAG_FIRST_TICK | 0xC0);
}

// Opens the main menu and then deals with what may have changed through it: the language, the
// model, its wizard or pairing. The order matters: a loaded model resets the page first, then the
// follow-up screens open, and one tick at the end brings keys and pages up to date.
void FormMainPage::openMainMenu()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    // The keyboard mode is suspended here and resumed at the end if kbMode is still set. If
    // resetPageState clears kbMode in between, it stays off.
    if (kbMode)
        Config::stopKBButtons();
    openScreen(new FormMainMenu());
    manager->closeAllRequested = false;
    if (locale.languageChanged) {
        rebuildMenu();
        locale.languageChanged = 0;
    }

    Model::startEditing();
    const bool selectModel = model->selectModelRequest;
    // The copy that made a wizard's model active left its mark in the just-created bit.
    const bool created = (model->newModelFlags & Model::NEW_MODEL_COPIED) != 0;
    const bool fresh = (model->logFlags & Model::LOG_FRESHLY_LOADED) != 0;
    // The marks are read and cleared inside one editing bracket, so each of them acts once.
    model->selectModelRequest = false;
    model->newModelFlags &= static_cast<uint8_t>(~Model::NEW_MODEL_COPIED);
    model->logFlags &= static_cast<uint8_t>(~Model::LOG_FRESHLY_LOADED);
    const bool heli = model->modelType == MODEL_HELI;
    const bool paired = model->receiverId1 != 0;
    model->finishEditing(false);
    if (fresh)
        resetPageState();

    // The first matching case wins. A new helicopter model goes to its wizard even when it has no
    // receiver yet; any other new model without one gets the pairing question; the model list
    // comes last.
    if (created && heli) {
        openScreen(new FormWizard());
    } else if (created && !paired) {
        KBButtons.fetch_or(0xF0);
        if (askYesNo(locale.get(MSG_PAIR_NOW), nullptr) == 1)
            openScreen(new FormTrainer());
    } else if (selectModel) {
        openScreen(new FormSelectModel(true));
    }
    // Marks a connected USB cable as already asked about, so that the tick called next does not
    // put its question right after the menu. With no cable connected that same tick takes the mark
    // away again.
    pageFlags |= FLAG_USB_SEEN;
    timerCallback();
    if (!(pageFlags & FLAG_FIRST_TICK) && (model->statusFlags & Model::STATUS_NOT_IN_POSITION))
        openScreen(new FormViolated());
    if (kbMode)
        Config::startKBButtons();
    manager->defaultPrevented = true;
}

// Returns true for a key that was used here and false for one that was not. All used keys end in
// checkButtons, because nearly every one of them can change what the softkeys show.
bool FormMainPage::buttonClicked(ButtonCode key, int count)
{
    // In kbMode these keys do nothing here: the tick turns buttonStates into the key byte for the
    // terminal. They still count as handled, so they neither turn pages nor start the timers. Key
    // 5 and Esc get through and end the mode.
    if (kbMode && (key == KEY_1 || key == KEY_2 || key == KEY_3 || key == KEY_4 || key == KEY_UP || key == KEY_DOWN)) {
        checkButtons();
        return true;
    }
    switch (key) {
    case KEY_1:
        if (settingsOpen())
            closeSettings(true);
        else
            openSettings();
        break;
    case KEY_2:
        changePage(currentPage - 1);
        break;
    case KEY_3:
        // The list may have grown since the last paint, and changePage limits the page by
        // lastPage, so the count is renewed before stepping forward.
        lastPage = static_cast<int16_t>(getMaxTelemetryIndex());
        changePage(currentPage + 1);
        break;
    case KEY_4:
        if (timerButtonState == 0) {
            timerButtonState = 1;
        } else if (timerButtonState == 2) {
            // State 2 means that there is data to look at; opening it uses the state up and the
            // key offers a start again.
            openScreen(new FormDataAnalyzer());
            timerButtonState = 0;
        } else {
            timerButtonState = 0;
        }
        break;
    case KEY_5:
        if (kbMode)
            switchButtons();
        else if (pageFlags & FLAG_DATA_ANALYZER) {
            // Repeats of a held key are swallowed, so the analyser opens once per press.
            if (count == 1)
                openScreen(new FormDataAnalyzer());
        } else {
            clearFlight(count);
        }
        break;
    case KEY_RELEASED:
        // The analyser replaces the clear key only at the release. A key still held after clearing
        // therefore goes on counting as clear and does not open the analyser.
        if (pageFlags & FLAG_CLEAR_HELD) {
            pageFlags &= static_cast<uint8_t>(~FLAG_CLEAR_HELD);
            pageFlags |= FLAG_DATA_ANALYZER;
        }
        break;
    case KEY_ESC:
        TResetMenu();
        // With the settings open, Esc only closes them. The next Esc toggles kbMode and takes the
        // analyser off key 5.
        if (settingsOpen()) {
            closeSettings(false);
            break;
        }
        switchButtons();
        pageFlags &= static_cast<uint8_t>(~(FLAG_DATA_ANALYZER | FLAG_CLEAR_HELD));
        break;
    case KEY_UP:
        // The flag comes from printTimer and says that the last paint found the selected lap.
        // Taking it away after the step allows one step per paint, so the choice cannot run ahead
        // past the last lap.
        if (timerButtonState != 1 && (pageFlags & FLAG_LAP_BROWSING))
            ++selectedLap;
        pageFlags &= static_cast<uint8_t>(~FLAG_LAP_BROWSING);
        break;
    case KEY_DOWN:
        // The choice may go from 0 to -1 here; printTimer raises it to 0 again when the timers are
        // stopped.
        if (timerButtonState != 1 && selectedLap >= 0)
            --selectedLap;
        pageFlags &= static_cast<uint8_t>(~FLAG_LAP_BROWSING);
        break;
    case KEY_MENU:
        openMainMenu();
        break;
    case KEY_ENTER:
    case KEY_TRIM1_UP:
    case KEY_TRIM1_DOWN:
    case KEY_TRIM2_UP:
    case KEY_TRIM2_DOWN:
    case KEY_TRIM3_UP:
    case KEY_TRIM3_DOWN:
    case KEY_TRIM4_UP:
    case KEY_TRIM4_DOWN:
        // With the trim tile on the page a trim key needs no overview, since the tile shows the
        // values already; Enter opens it all the same. While the settings are open both kinds of
        // key are returned as unhandled.
        if ((key != KEY_ENTER && (pageFlags & FLAG_TRIM_TILE)) || !FormManager::instance(nullptr) || settingsOpen())
            return false;
        openScreen(new FormTrim(nullptr), false);
        break;
    default:
        return false;
    }
    checkButtons();
    return true;
}

// Opens the trim overview. A trim key that moved opens it at once; the auto-trim switch must first
// wait until trimCountdown has run out, so a switch left on does not bring the screen up on every
// tick.
void FormMainPage::checkTrimOverview()
{
    Model::startEditing();
    const bool autotrim = model->autotrimSwitch.isAssigned() && model->autotrimSwitch.getValue() > 0;
    const bool trimMoved = model->trimKeyState != 0;
    model->finishEditing(false);
    if ((autotrim && trimCountdown <= 0) || trimMoved) {
        openScreen(new FormTrim(nullptr), false);
        trimCountdown = TRIM_OVERVIEW_TICKS;
    } else if (trimCountdown > 0) {
        --trimCountdown;
    }
}

// Asks once per connection whether to use USB. The flag is set before the question, so a further
// check while the cable stays connected does not ask again.
void FormMainPage::checkUsb()
{
    if ((Config::getPowerStatus() & cUSB_CONNECTED) && !(pageFlags & FLAG_USB_SEEN)) {
        pageFlags |= FLAG_USB_SEEN;
        KBButtons.fetch_or(0xF0);
        if (askYesNo(locale.get(MSG_CONNECT_USB), nullptr) == 1)
            openScreen(new FormUsb());
    }
    // The status is read anew because the cable may have been pulled while the question was open.
    // Clearing the flag then makes the next connection ask again.
    if (Config::getPowerStatus() & cUSB_CONNECTED)
        pageFlags |= FLAG_USB_SEEN;
    else
        pageFlags &= static_cast<uint8_t>(~FLAG_USB_SEEN);
}

// Turns pages by two model switches; left wins if both are on. pageSwitchState remembers a turn,
// so a switch held on moves one page and must be released before the next one.
void FormMainPage::checkMenuSwitches()
{
    Model::startEditing();
    const bool left = model->menuLeftSwitch.isAssigned() && model->menuLeftSwitch.getValue() > 0;
    const bool right = model->menuRightSwitch.isAssigned() && model->menuRightSwitch.getValue() > 0;
    model->finishEditing(false);
    if (pageSwitchState == 0) {
        if (left) {
            changePage(currentPage - 1);
            pageSwitchState = -1;
        } else if (right) {
            changePage(currentPage + 1);
            pageSwitchState = 1;
        }
    } else if (lastPage != 1) {
        if (!left && !right)
            pageSwitchState = 0;
    } else if (left && currentPage == 1) {
        changePage(0);
        pageSwitchState = -1;
    } else if (currentPage == 0 && right) {
        changePage(1);
        pageSwitchState = 1;
    }
}

// Lets an alarm through only after PREFLIGHT_TICKS ticks in a row with a signal and an active
// alarm; one tick without either starts the count again. While the alarm lasts, the screen comes
// back after PREFLIGHT_REPEAT_TICKS further ticks.
void FormMainPage::checkPreflight()
{
    Model::startEditing();
    const bool alarm = Config::hasSignal() && model->isPreflightAlarmActive();
    model->finishEditing(false);
    if (!alarm) {
        preflightCountdown = PREFLIGHT_TICKS;
        return;
    }
    if (--preflightCountdown == 0) {
        openScreen(new FormPreflightAlarm());
        preflightCountdown = PREFLIGHT_REPEAT_TICKS;
    }
}

// One step of the page, every 20 ms: key byte and flight mode first, since later calls use them,
// then the requested screens, the regular checks and last the softkeys. openMainMenu calls it
// directly to catch up after the menu. It returns false on every path.
bool FormMainPage::timerCallback()
{
    // In kbMode the byte is made from the pressed buttons, with bit 0 set and bit 1 for the second
    // box. Otherwise the upper four bits are set and the buttons have no influence.
    const uint8_t keys = kbMode ? velaboxKeyByte(static_cast<uint8_t>(kbExtraBit | 0x01),
                                                 buttonStates.load(std::memory_order_relaxed))
                                : static_cast<uint8_t>(kbExtraBit | 0xF0);
    KBButtons.store(keys);
    flightModeIndex = static_cast<int16_t>(model->actualFlightMode);
    // The index selects the item list and the label of the mode, so a number outside the model's
    // modes falls back to mode 0.
    if (flightModeIndex < 0 || flightModeIndex >= model->flightModeCount)
        flightModeIndex = 0;
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return false;
    // Clears itself before the screen opens, so it runs once. The flag stays set while there is no
    // manager, since that case has returned already.
    if (pageFlags & FLAG_FIRST_TICK) {
        pageFlags &= static_cast<uint8_t>(~FLAG_FIRST_TICK);
        manager->closeAllRequested = false;
        if (model->statusFlags & Model::STATUS_NOT_IN_POSITION)
            openScreen(new FormViolated());
    }
    if (model->selectModelRequest) {
        // The request is withdrawn before the list opens, so one request opens it once.
        model->selectModelRequest = false;
        manager->closeAllRequested = false;
        openScreen(new FormSelectModel(true));
    }
    if (model->transmitterDifferent != 0) {
        manager->closeAllRequested = false;
        openScreen(new FormConvertSwitches(model));
    }
    // A check with nothing to do is not even entered: after 20 ms asleep every piece of code the
    // step runs is fetched from memory again.
    const bool full = !stepShortcuts;
    // The countdown is part of the condition because only checkTrimOverview lowers it; without it
    // the wait would stand still once the switch is no longer assigned.
    if (full || trimCountdown > 0 || model->trimKeyState != 0 || model->autotrimSwitch.isAssigned())
        checkTrimOverview();
    if (full || (Config::getPowerStatus() & cUSB_CONNECTED))
        checkUsb();
    else
        pageFlags &= static_cast<uint8_t>(~FLAG_USB_SEEN);
    // The volume row belongs to the quick settings: hidden, it is brought up to date as they open.
    loading = true;
    // loading is up around this call, so the values set by the page are not taken for the user's
    // input.
    if (full || settingsOpen())
        updateVolumeRow();
    // A state other than 0 has to keep the check running even when neither switch is assigned any
    // more, so that it can return to 0.
    if (full || pageSwitchState != 0 || model->menuLeftSwitch.isAssigned() || model->menuRightSwitch.isAssigned())
        checkMenuSwitches();
    if (full || Config::hasSignal())
        checkPreflight();
    else
        preflightCountdown = PREFLIGHT_TICKS;
    loading = false;
    checkButtons();
    ++paintCounter;
    Lua::checkLuaImmediateForm();
    return false;
}

namespace {

// The link values as a snapshot holds them.
void fillLinkSnapshot(uint8_t* buffer)
{
    // The layout is shared with the print methods: bytes 0 to 3 antennas, 4 and 6 the two receiver
    // voltages, 8 and 9 the 900 MHz antennas, 10 their voltage. The 16-bit values are copied with
    // memcpy in and out, as a byte array gives no alignment for them.
    buffer[0] = static_cast<uint8_t>(txAntenna1);
    buffer[1] = static_cast<uint8_t>(txAntenna2);
    buffer[2] = static_cast<uint8_t>(txAntenna3);
    buffer[3] = static_cast<uint8_t>(txAntenna4);
    std::memcpy(&buffer[4], &rxVoltage1, 2);
    std::memcpy(&buffer[6], &rxVoltage2, 2);
    buffer[8] = static_cast<uint8_t>(txAntenna900a);
    buffer[9] = static_cast<uint8_t>(txAntenna900b);
    std::memcpy(&buffer[10], &rxVoltage900, 2);
}

void addStats(ViewState& state, const Stats& stats)
{
    // Four 16-bit fields in one word. The last two go through uint16_t first, because a negative
    // number would otherwise spread its sign over the fields above: -5 becomes 0xFFFB and fills
    // bits 32 to 47 only.
    state.add(static_cast<uint64_t>(stats.voltage) | static_cast<uint64_t>(stats.percent) << 16 |
              static_cast<uint64_t>(static_cast<uint16_t>(stats.current)) << 32 |
              static_cast<uint64_t>(static_cast<uint16_t>(stats.capacity)) << 48);
}

} // namespace

// Freezes the values that the antenna and voltage tiles show, so they all change together and not
// on every paint.
void FormMainPage::takeSnapshot()
{
    fillLinkSnapshot(txTelemetryBuffered);
    config.getStats(&stats, true);
}

// Draws the page in layers: the tiles, then the model box, then the logo if its place is free.
// refresh goes down to printTelemetry, so sensor values change in step with the link snapshot.
void FormMainPage::printForm(DisplayAdapter* view)
{
    bool refresh = false;
    // The test for 0 covers a second paint before the next tick, which takes a new snapshot too.
    if (paintCounter > cPAINT_SNAPSHOT || paintCounter == 0) {
        paintCounter = 0;
        takeSnapshot();
        refresh = true;
    }
    luaWindow = nullptr;
    // Both flags describe what this paint puts on the screen; printTrim and printTimer set them
    // again if their tile is on the page.
    pageFlags &= static_cast<uint8_t>(~(FLAG_TRIM_TILE | FLAG_LAP_BROWSING));

    // The list may have become shorter, for instance with another flight mode, so the page is
    // limited before any slot is looked up.
    lastPage = static_cast<int16_t>(getMaxTelemetryIndex());
    if (currentPage > lastPage)
        currentPage = lastPage;

    bool wholePage = false;
    bool lowerRightUsed = false;
    for (int slot = 0; slot < SLOTS; ++slot) {
        const int index = getDisplayIndex(currentPage, slot);
        if (index < 0)
            continue;
        Model::startEditing();
        const TimerTelemList* found = model->getDisplayedItem(static_cast<short>(index), flightModeIndex);
        // Copied, because the pointer is valid only until finishEditing while the item is needed
        // for size and drawing. If the lookup fails, a default item takes its place.
        const TimerTelemList item = found ? *found : TimerTelemList();
        model->finishEditing(false);
        const ItemSize size = getItemSize(item);
        // The logo area is given up only to an item that starts in it.
        if (slot >= 4)
            lowerRightUsed = true;
        // A window of size 3 fills the page but leaves the model box drawn over it.
        if (size == SIZE_PAGE && item.getType() == DISPLAYED_LUA) {
            const Lua::TelemetryWindow* window = Lua::getTelemetry(static_cast<unsigned>(item.itemId), item.param);
            if (window && window->size > 3)
                wholePage = true;
        }
        // The print methods work with coordinates relative to the tile, so the same code serves
        // every slot.
        DisplayAdapter tile(view);
        switch (size) {
        case SIZE_NORMAL:
            tile.setDimensions(cSlots[slot].x, cSlots[slot].y, cTILE_WIDTH, cTILE_HEIGHT);
            break;
        case SIZE_DOUBLE:
            tile.setDimensions(cSlots[slot].x, cSlots[slot].y, cTILE_WIDTH, 2 * cTILE_HEIGHT);
            break;
        case SIZE_TERMINAL:
            tile.setDimensions(cSlots[slot].x, cSlots[slot].y, 311, 2 * cTILE_HEIGHT);
            break;
        case SIZE_PAGE:
            tile.setDimensions(0, 0, 320, 180);
            break;
        }
        printTile(&tile, item, size, refresh);
    }

    if (!wholePage)
        displayPaging(view);
    if (!lowerRightUsed) {
        DisplayAdapter area(view);
        // Starts at the corner of slot 4, the place that slots 4 and 5 would take; printLogo
        // centres the picture in it.
        area.setDimensions(165, 90, 155, 240);
        printLogo(&area);
    }
}

// Collects what the next paint would show. True means that the state covers the whole page; false
// means that something on it cannot be described this way. A value that a print method draws but
// that is not added here could change without the state changing, so both must be extended
// together.
bool FormMainPage::addViewState(ViewState& state)
{
    // The open quick settings follow the settings on their own.
    if (settingsOpen())
        return false;
    // Two slots share one 64-bit word; the inner cast to 32 bits keeps a negative value from
    // running into the other half.
    for (int slot = 0; slot < cHOST_SLOTS; slot += 2)
        state.add(static_cast<uint64_t>(static_cast<uint32_t>(window->getValue(slot))) << 32 |
                  static_cast<uint32_t>(window->getValue(slot + 1)));
    state.add(static_cast<uint64_t>(static_cast<uint16_t>(currentPage)) |
              static_cast<uint64_t>(static_cast<uint8_t>(selectedLap)) << 16 |
              static_cast<uint64_t>(kbMode) << 24 | static_cast<uint64_t>(static_cast<uint16_t>(flightModeIndex)) << 32 |
              static_cast<uint64_t>(static_cast<uint8_t>(timerButtonState)) << 48);

    // The link tiles show the snapshot the next paint takes when one is due.
    const bool snapshotDue = paintCounter > cPAINT_SNAPSHOT || paintCounter == 0;
    // The same test as in printForm. When a snapshot is due, the live values are what will be
    // drawn, so they go into a local copy; the page's own snapshot is left for the paint to take.
    if (snapshotDue) {
        uint8_t live[sizeof txTelemetryBuffered];
        fillLinkSnapshot(live);
        state.add(live, sizeof live);
        Stats now{};
        config.getStats(&now, false);
        addStats(state, now);
    } else {
        state.add(txTelemetryBuffered, sizeof txTelemetryBuffered);
        addStats(state, stats);
    }
    // packetTimeout2 goes in as a yes or no against the limit. Its bare count would change the
    // state all the time though the mark on the screen stays the same.
    state.add(static_cast<uint64_t>(txPercent1) | static_cast<uint64_t>(txPercent2) << 8 |
              static_cast<uint64_t>(Config::hasSignal()) << 16 | static_cast<uint64_t>(Config::hasSignal900()) << 17 |
              static_cast<uint64_t>(packetTimeout2 < cLINK_TIMEOUT) << 18 |
              static_cast<uint64_t>(config.getTrainerMode() & 0xFF) << 24 |
              static_cast<uint64_t>(Config::getPowerStatus() & 0xFFFF) << 32);
    // The charging marks blink with the second.
    if (Config::getPowerStatus() & cPOWER_STATUS_CHARGING)
        state.add(static_cast<uint64_t>(oddSecond()));
    const int16_t ranges[] = {rxVoltage1Min, rxVoltage1Max, rxVoltage2Min, rxVoltage2Max};
    state.add(ranges, sizeof ranges);

    Model::startEditing();
    state.add(static_cast<uint64_t>(model->statusFlags) | static_cast<uint64_t>(model->state) << 32);
    // Whole seconds, as the model time tile shows nothing finer.
    state.add(model->modelTime / 1000u);
    state.add(static_cast<uint64_t>(model->throttleCutSwitch.isAssigned() && model->throttleCutSwitch.getValue() > 0) |
              static_cast<uint64_t>(model->throttleIdleSwitch.isAssigned() &&
                                    model->throttleIdleSwitch.getValue() > 0) << 1 |
              static_cast<uint64_t>(model->trainerSwitch.isAssigned() && model->trainerSwitch.getValue() > 0) << 2);
    model->finishEditing(false);

    int indexes[SLOTS];
    getPageSlots(currentPage, indexes);
    for (int slot = 0; slot < SLOTS; ++slot) {
        const int index = indexes[slot];
        if (index < 0)
            continue;
        bool known = true;
        Model::startEditing();
        const TimerTelemList* item = model->getDisplayedItem(static_cast<short>(index), flightModeIndex);
        if (item) {
            state.add(static_cast<uint64_t>(index) | static_cast<uint64_t>(item->getType()) << 16 |
                      static_cast<uint64_t>(static_cast<uint32_t>(item->itemId)) << 32);
            switch (item->getType()) {
            case DISPLAYED_TIMER:
                if (Timer* timer = model->getTimerById(static_cast<short>(item->itemId))) {
                    // Steps of 100 match the single digit that printTimer gets from msec / 100.
                    // Smaller steps would change the state without changing the picture.
                    state.add(static_cast<uint64_t>(static_cast<uint32_t>(timer->currentTime / 100)) |
                              static_cast<uint64_t>(static_cast<uint8_t>(timer->lapCount)) << 32 |
                              static_cast<uint64_t>(timer->isReset()) << 40 |
                              static_cast<uint64_t>(timer->waitsForStartSwitch()) << 41);
                }
                break;
            case DISPLAYED_TELEMETRY: {
                const unsigned id = static_cast<unsigned>(item->itemId);
                if (const Telemetry* sensor = model->getTelemetryByIdPtr(id, item->param, nullptr)) {
                    // The same exception as in printTelemetry: the clock item's startValue is not
                    // replaced at a snapshot, so its coming value is not announced here either.
                    const bool headerItem = model->clockId == id && model->clockParam == item->param;
                    addTelemetryViewState(state, *sensor, snapshotDue && !headerItem);
                    // A label too long for the tile alternates with the device's name every two seconds.
                    const Telemetry* device = model->getTelemetryByIdPtr(id, 0, nullptr);
                    if (device && device->label[0] != '\0')
                        state.add(static_cast<uint64_t>((Config::getTimestamp() & 2) != 0));
                }
                break;
            }
            case DISPLAYED_BUILT_IN:
                switch (item->itemId) {
                case BUILT_IN_DEBUG:
                    // The memory figures are read while drawing and are not part of the state, so
                    // a page with this tile reports false.
                    known = false;
                    break;
                case BUILT_IN_TERMINAL:
                    // All four lines go in, whichever of the two boxes the tile shows.
                    state.add(velaboxText1, sizeof velaboxText1);
                    state.add(velaboxText2, sizeof velaboxText2);
                    state.add(velaboxText3, sizeof velaboxText3);
                    state.add(velaboxText4, sizeof velaboxText4);
                    break;
                case BUILT_IN_TRIM:
                    for (int trim = 0; trim < 4; ++trim) {
                        short code = 0;
                        state.add(static_cast<uint16_t>(model->getTrim(trim, true, &code)));
                    }
                    break;
                case BUILT_IN_SERVO_TELEMETRY:
                    if (item->param != 0) {
                        const Telemetry servo = model->getInnerTelemetry(BUILT_IN_SERVO_TELEMETRY, item->param);
                        addTelemetryViewState(state, servo, false);
                        // A servo without a fresh value blinks while the model runs.
                        if (servo.age == 255 && model->state == cMODEL_RUNNING)
                            state.add(static_cast<uint64_t>(oddSecond()));
                    }
                    break;
                default:
                    break;
                }
                break;
            default:
                // A Lua application draws the tile.
                known = false;
                break;
            }
        }
        model->finishEditing(false);
        // Returns only after finishEditing, so the bracket opened for this slot is closed.
        if (!known)
            return false;
    }
    return true;
}

// The first paint that needs the logo starts the loading, later ones look whether it is done and
// return without drawing until then. The picture is kept for all further paints.
void FormMainPage::printLogo(DisplayAdapter* view)
{
    if (!logoLoaded) {
        // Read and decoded on a loading thread; drawn from the paint after it arrived.
        if (logoLoad.empty()) {
            PictureLoader::Request request;
            request.path = cLOGO_FILE;
            request.kind = PictureLoader::PNG;
            logoLoad.start(request);
        }
        if (!logoLoad.done())
            return;
        // Set whatever the result is, so a file that cannot be read is tried once and not on each
        // paint.
        logoLoaded = true;
        logoResult = logoLoad.result();
        // Result and picture have to be taken over before reset lets go of the finished load.
        logoLoad.take(&logo);
        logoLoad.reset();
    }
    if (logoResult != 0 || !logo.pixels)
        return;
    const int w = static_cast<int>(logo.width);
    const int h = static_cast<int>(logo.height);
    // Centred in the area: in 155 px of width a logo of 100 px starts at x 27.
    view->bitmap(logo.pixels, (view->getWidth() - w) / 2, (view->getHeight() - h) / 2, w, h, 255, logo.bpp);
}

void FormMainPage::printTitle(DisplayAdapter* view, String& title)
{
    setColor(view, CR_HIGHLIGHT_TEXT);
    view->string(8, 8, title, FONT_MINI);
}

void FormMainPage::printValue(DisplayAdapter* view, String& value, int y, Font_Enum font)
{
    setColor(view, CR_TEXT);
    printRight(view, value, cVALUE_RIGHT, y, font);
}

// Draws frame and title strip and passes the content on by item type. A page item gets neither,
// and a model image gets the frame without the strip, as the picture takes that space.
void FormMainPage::printTile(DisplayAdapter* view, const TimerTelemList& item, ItemSize size, bool refresh)
{
    const bool big = size != SIZE_NORMAL;
    if (size != SIZE_PAGE) {
        setColor(view, CR_HIGHLIGHT);
        view->rectangle(0, 5, view->getWidth(), static_cast<unsigned>(view->getHeight() - 5));
    }
    const bool modelImage = item.getType() == DISPLAYED_BUILT_IN && item.itemId == BUILT_IN_MODEL_IMAGE;
    if (!modelImage && size != SIZE_PAGE) {
        setColor(view, CR_HIGHLIGHT);
        // One pixel inside the frame and as high as the small face plus 3, which is where
        // printTitle puts its text.
        view->filledRectangle(1, 6, static_cast<unsigned>(view->getWidth() - 2),
                              static_cast<unsigned>(Font::getFontHeight(FONT_MINI) + 3));
    }
    switch (item.getType()) {
    case DISPLAYED_TIMER:
        printTimer(view, item, big);
        break;
    case DISPLAYED_TELEMETRY:
        printTelemetry(view, item, big, refresh);
        break;
    case DISPLAYED_BUILT_IN:
        printBuiltIn(view, item, big);
        break;
    case DISPLAYED_LUA: {
        luaWindowId = static_cast<uint32_t>(item.itemId);
        luaWindow = Lua::getTelemetry(luaWindowId, item.param);
        if (luaWindow) {
            setColor(view, CR_HIGHLIGHT_TEXT);
            view->string(8, 8, luaWindow->label, FONT_MINI);
            DisplayAdapter window(view);
            const int top = Font::getFontHeight(FONT_MINI) + 9;
            // The application draws into its own area below the title, with its own zero point.
            // The height is held at 0 or more before the cast, since a negative number would turn
            // into a huge unsigned one.
            window.setDimensions(1, static_cast<short>(top), view->getWidth(),
                                 static_cast<unsigned short>(std::max(view->getHeight() - top, 0)));
            Lua::runPrintTelemetry(luaWindowId, item.param, &window);
        } else {
            // Lua knows no window for this item; the dots keep the tile recognisable as taken.
            setColor(view, CR_TEXT);
            view->string(8, 20, "...", FONT_MINI);
        }
        break;
    }
    default:
        break;
    }
}

// While the timers run, lap -1 is asked for; when they are stopped, the lap chosen with up and
// down. selectedLap belongs to the page, so several timer tiles show the same lap number.
void FormMainPage::printTimer(DisplayAdapter* view, const TimerTelemList& item, bool big)
{
    Model::startEditing();
    Timer* timer = model->getTimerById(static_cast<short>(item.itemId));
    if (!timer) {
        model->finishEditing(false);
        return;
    }
    text1.assign(*locale.get(MSG_TIMER));
    text1.append(timer->label);
    const bool running = timerButtonState == 1;
    signed char lap = -1;
    if (!running) {
        if (selectedLap < 0)
            selectedLap = 0;
        lap = selectedLap;
    }
    RTC_t time{};
    const bool lapShown = timer->getTime(&time, lap);
    // Tells buttonClicked that there was a lap to show, which is its condition for another step
    // up.
    if (lapShown)
        pageFlags |= FLAG_LAP_BROWSING;
    const bool negative = timer->currentTime < 0;
    const bool reset = timer->isReset();
    // While the timers run, one that its start switch holds shows it is stopped.
    const bool held = running && timer->waitsForStartSwitch();
    const bool laps = timer->getType() == TIMER_LAPS;
    const int lapCount = timer->lapCount;
    model->finishEditing(false);

    printTitle(view, text1);
    setColor(view, CR_TEXT);
    text2.assign(".");
    text2.int2string(time.msec / 100);
    // Placed by their width in face 2 at either height, so the main time ending at l leaves the
    // same gap before them.
    const int l = cVALUE_RIGHT - Font::getFontWidth(FONT_BIG, text2.c_str(), -1);
    view->string(l, big ? 43 : 27, text2, big ? FONT_BIG : FONT_MINI);

    text2.clear();
    // The sign belongs to the running time, so a lap shown with stopped timers gets none. The
    // small tile puts a space in its place.
    if (negative && (!lapShown || running))
        text2.append("-");
    else if (!big)
        text2.append(" ");
    text2.int2string(time.hour);
    text2.append(":");
    appendTwoDigits(text2, time.min);
    text2.append(":");
    appendTwoDigits(text2, time.sec);
    // The largest face is used only if the text fits to the left of the tenths; a long time falls
    // back to the smaller face instead of starting outside the tile.
    if (big && Font::getFontWidth(FONT_MAXI, text2.c_str(), -1) <= l)
        printRight(view, text2, l, 30, FONT_MAXI);
    else
        printRight(view, text2, l, big ? 43 : 20, FONT_BIG);

    if (reset || held) {
        setColor(view, CR_HIGHLIGHT);
        // The stop mark takes the place of the lap number, so the method ends here.
        view->bitmap(Images::StopSmall, big ? 131 : 5, big ? 70 : 25, FONT_NORMAL);
        return;
    }
    if (laps) {
        text2.clear();
        if (!lapShown)
            text2.append("-");
        else
            text2.int2string(running ? lapCount + 1 : selectedLap + 1);
        view->string(8, big ? 70 : 27, text2, FONT_MINI);
    }
}

// Builds the title from device and sensor name and leaves the value to printTelemetryValue. All
// text and numbers are copied while the model is held, and the drawing follows after
// finishEditing.
void FormMainPage::printTelemetry(DisplayAdapter* view, const TimerTelemList& item, bool big, bool refresh)
{
    const unsigned id = static_cast<unsigned>(item.itemId);
    Model::startEditing();
    Telemetry* sensor = model->getTelemetryByIdPtr(id, item.param, nullptr);
    if (!sensor) {
        model->finishEditing(false);
        return;
    }
    // The tile shows startValue, not value. Copying it only at a snapshot keeps the digits
    // readable while value changes faster; the model's clock item is left out.
    if (refresh && !(model->clockId == id && model->clockParam == item.param))
        sensor->startValue = sensor->value;
    const Telemetry copy = *sensor;
    Telemetry* device = model->getTelemetryByIdPtr(id, 0, nullptr);
    const bool hasDevice = device && device->label[0] != '\0';
    const int order = hasDevice ? model->getSensorLabelOrder(device) : 0;
    text2.clear();
    if (hasDevice) {
        appendStringFromVelabox(text2, device->label);
        if (order != 0) {
            text2.append("-");
            text2.int2string(order);
        }
    }
    model->finishEditing(false);

    text1.clear();
    if (hasDevice) {
        text1.append(text2);
        text1.append(": ");
    }
    appendStringFromVelabox(text1, copy.label);
    // If both names do not fit, they take turns by bit 1 of the timestamp: at 4 and 5 the device,
    // at 6 and 7 the sensor. Without a device name the sensor's label stays, too long or not.
    if (Font::getFontWidth(FONT_MINI, text1.c_str(), -1) > cVALUE_RIGHT) {
        text1.clear();
        if (!hasDevice || (Config::getTimestamp() & 2))
            appendStringFromVelabox(text1, copy.label);
        else
            text1.append(text2);
    }
    printTitle(view, text1);
    printTelemetryValue(view, copy, big, false);
}

// Draws one value with its unit, and on a big tile the range below it. Date and position types
// have a form of their own and return early. servo selects another test for a valid value, leaves
// out the unit conversion and changes the icon.
void FormMainPage::printTelemetryValue(DisplayAdapter* view, const Telemetry& item, bool big, bool servo)
{
    setColor(view, CR_TEXT);
    text1.clear();
    if (item.dataType == 5) {
        appendDateTime(text1, item);
        if (big)
            printValue(view, text1, 35,
                       Font::getFontWidth(FONT_MAXI, text1.c_str(), -1) <= 144 ? FONT_MAXI : FONT_BIG);
        else
            printValue(view, text1, 20, FONT_BIG);
        return;
    }
    if (item.dataType == 9) {
        appendGpsCoordinate(text1, item);
        printValue(view, text1, big ? 35 : 20, FONT_BIG);
        return;
    }

    text2.clear();
    Telemetry shown = item;
    const bool valid = servo ? config.model.state == cMODEL_RUNNING && (item.age != 255 || oddSecond())
                             : isTelemetryShown(item);
    if (!valid) {
        text1.assign("-");
        printValue(view, text1, big ? 35 : 20, FONT_BIG);
        return;
    }
    // Works on the copy made above, and has to come before the number and the unit are read, since
    // both must belong to the converted value.
    if (!servo)
        ConvertTelemValues(&shown);
    text1.int2string(shown.startValue, shown.decimals);
    loadStringFromVelabox(text2, shown.getConvertedUnit());
    const int unitWidth = Font::getFontWidth(FONT_BIG, text2.c_str(), -1);
    if (!big) {
        printRight(view, text2, cVALUE_RIGHT, 20, FONT_BIG);
        printRight(view, text1, cVALUE_RIGHT - unitWidth, 20, FONT_BIG);
        return;
    }
    // One decimal is given up if that may let the number fit the large face: 1234.56 becomes
    // 1234.5. A value with a single decimal is left whole.
    if (Font::getFontWidth(FONT_MAXI, text1.c_str(), -1) > 144 && shown.decimals > 1)
        text1.strip(text1.length() - 1);
    if (Font::getFontWidth(FONT_MAXI, text1.c_str(), -1) + unitWidth <= cVALUE_RIGHT) {
        // The unit is set in the smaller face and 13 px lower, beside the foot of the large
        // digits.
        printRight(view, text2, cVALUE_RIGHT, 43, FONT_BIG);
        printRight(view, text1, cVALUE_RIGHT - unitWidth, 30, FONT_MAXI);
    } else {
        printRight(view, text2, cVALUE_RIGHT, 35, FONT_BIG);
        printRight(view, text1, cVALUE_RIGHT - unitWidth, 35, FONT_BIG);
    }
    text1.clear();
    text1.int2string(shown.minimum, shown.decimals);
    text1.append(" .. ");
    text1.int2string(shown.maximum, shown.decimals);
    text1.append(text2);
    const int lineWidth = Font::getFontWidth(FONT_BOLD, text1.c_str(), -1);
    printRight(view, text1, cVALUE_RIGHT, 70, FONT_BOLD);
    // A line of up to 128 px starts at x 17 or later, which leaves room for the icon at x 3; a
    // longer one goes without it.
    if (lineWidth <= 128)
        view->bitmap(servo ? Images::Servos : Images::GraphSmall, 3, 72, FONT_NORMAL);
}

void FormMainPage::printBuiltIn(DisplayAdapter* view, const TimerTelemList& item, bool big)
{
    const int lineY = big ? 35 : 20;
    switch (item.itemId) {
    case BUILT_IN_FLIGHT_MODE: {
        text1.assign(*locale.get(MSG_MODE));
        printTitle(view, text1);
        Model::startEditing();
        FlightMode* mode = model->getFlightMode(flightModeIndex);
        if (mode)
            text2.assign(mode->label);
        else
            text2.clear();
        // The label has been copied into text2 by now, so mode is no longer needed when the text
        // is drawn.
        model->finishEditing(false);
        printValue(view, text2, lineY, FONT_BIG);
        break;
    }
    case BUILT_IN_ANTENNA:
    case BUILT_IN_ANTENNA2:
        printAntenna(view, big, false);
        break;
    case BUILT_IN_ANTENNA_900:
        printAntenna(view, big, true);
        break;
    case BUILT_IN_RX_VOLTAGE:
        printRxVoltage(view, big);
        break;
    case BUILT_IN_USER_NAME: {
        text1.assign(*locale.get(MSG_USER_NAME));
        printTitle(view, text1);
        text2.assign(config.getUserName());
        const Font_Enum font = text2.utfSize() < 13 ? FONT_BIG : FONT_BOLD;
        // Centres the name below the title strip: in a small tile a face 20 px high gives (40 -
        // 20) / 2 + 12 = 22.
        printValue(view, text2, ((big ? 80 : 40) - Font::getFontHeight(font)) / 2 + 12, font);
        break;
    }
    case BUILT_IN_DEBUG: {
        text1.assign(*locale.get(MSG_MEMORY));
        printTitle(view, text1);
        setColor(view, CR_TEXT);
        int y = 27;
        fillExtRam(text2, "Ext: ");
        // If there is no text for the first line, the second one moves up from y 41 to 27.
        if (!text2.isEmpty()) {
            view->string(8, 27, text2, FONT_MINI);
            y = 41;
        }
        fillIntRam(text2, "Int: ");
        view->string(8, y, text2, FONT_MINI);
        break;
    }
    case BUILT_IN_TERMINAL:
        printKBox(view, item);
        break;
    case BUILT_IN_TRIM:
        printTrim(view, big);
        break;
    case BUILT_IN_TX_VOLTAGE:
        printTxVoltage(view, big);
        break;
    case BUILT_IN_MODEL_TIME: {
        text1.assign(*locale.get(MSG_MODEL_TIME));
        printTitle(view, text1);
        const uint64_t seconds = model->modelTime / 1000u;
        text2.clear();
        // Hours are capped so that the cast to int cannot overflow. Example: a modelTime of
        // 3725000 is 3725 seconds and shows as 1:02:05.
        text2.int2string(static_cast<int>(std::min<uint64_t>(seconds / 3600u, 2000000000u)));
        text2.append(":");
        appendTwoDigits(text2, static_cast<int>(seconds / 60u % 60u));
        text2.append(":");
        appendTwoDigits(text2, static_cast<int>(seconds % 60u));
        printValue(view, text2, lineY, FONT_BIG);
        break;
    }
    case BUILT_IN_MODEL_IMAGE:
        printModelImage(view, big);
        break;
    case BUILT_IN_SERVO_TELEMETRY:
        printOXNTelemetry(view, item, big);
        break;
    default:
        break;
    }
}

// Reads the antenna bytes from the snapshot, not the live values. The second row appears only on a
// big 2.4 GHz tile in double path mode; 900 MHz has one row, no percentage, and on a big tile its
// voltage.
void FormMainPage::printAntenna(DisplayAdapter* view, bool big, bool band900)
{
    text1.assign(*locale.get(MSG_ANTENNA));
    if (band900)
        text1.append(" 900MHz");
    printTitle(view, text1);
    const bool signal = band900 ? Config::hasSignal900() : Config::hasSignal();
    const bool twoRows = !band900 && big && doublePath();
    const int valueY = big ? (twoRows ? 28 : 35) : 20;
    const int labelY = valueY + 7;
    const int first = band900 ? 8 : 0;
    const int rows = twoRows ? 2 : 1;
    setColor(view, CR_TEXT);
    for (int row = 0; row < rows; ++row) {
        const int y = row == 0 ? valueY : 55;
        for (int a = 0; a < 2; ++a) {
            text2.clear();
            if (signal)
                text2.int2string(getSignalFromRaw(txTelemetryBuffered[first + 2 * row + a]));
            else
                text2.append("-");
            printRight(view, text2, a == 0 ? 35 : 80, y, FONT_BIG);
            // The small labels are placed by their width in face 1, as the transmitter does.
            char label[3] = {'A', static_cast<char>('1' + 2 * row + a), '\0'};
            const int labelRight = a == 0 ? 23 : 68;
            view->string(labelRight - Font::getFontWidth(FONT_BOLD, label, -1), row == 0 ? labelY : 62, label,
                         FONT_MINI);
        }
        if (!band900) {
            text2.clear();
            // Without a signal the percentage falls to 0, whereas the antennas show a dash.
            text2.int2string(signal ? (row == 0 ? txPercent1 : txPercent2) : 0, 0, 3);
            text2.append("%");
            printRight(view, text2, cVALUE_RIGHT, y, FONT_BIG);
        }
    }
    if (big)
        view->string(5, 75, band900 ? "Bivox 900MHz" : "Bivox 2.4GHz", FONT_MINI);
    if (band900 && big && signal) {
        int16_t voltage;
        std::memcpy(&voltage, &txTelemetryBuffered[10], 2);
        text2.clear();
        text2.int2string(voltage, 2, 4);
        text2.append("V");
        printRight(view, text2, cVALUE_RIGHT, 58, FONT_BIG);
    }
}

// Shows the receiver voltage of the snapshot, with the second path beside it in double path mode.
// Only a short text, under 7 characters, gets the largest face on a big tile.
void FormMainPage::printRxVoltage(DisplayAdapter* view, bool big)
{
    text1.assign(*locale.get(MSG_VOLTAGE_RX));
    printTitle(view, text1);
    text2.clear();
    if (Config::hasSignal()) {
        int16_t v1;
        int16_t v2;
        std::memcpy(&v1, &txTelemetryBuffered[4], 2);
        std::memcpy(&v2, &txTelemetryBuffered[6], 2);
        text2.int2string(v1, 2);
        text2.append(*locale.get(MSG_VOLT));
        if (doublePath()) {
            text2.append(" ");
            text2.int2string(v2, 2);
            text2.append(*locale.get(MSG_VOLT));
        }
    } else {
        text2.append("-");
    }
    printValue(view, text2, big ? 30 : 20, big && text2.utfSize() < 7 ? FONT_MAXI : FONT_BIG);
    if (!big)
        return;
    // Each call overwrites text2, so a range must be printed before the next is built. The limits
    // are read directly and do not wait for a snapshot.
    const auto range = [this](const char* prefix, int low, int high, unsigned char width) {
        text2.assign(prefix);
        text2.int2string(low, 2, width);
        text2.append(" .. ");
        text2.int2string(high, 2, width);
        text2.append("V");
    };
    if (doublePath()) {
        range("Rx1", rxVoltage1Min, rxVoltage1Max, 6);
        printValue(view, text2, 60, FONT_MINI);
        range("Rx2", rxVoltage2Min, rxVoltage2Max, 6);
        printValue(view, text2, 75, FONT_MINI);
    } else {
        range("", rxVoltage1Min, rxVoltage1Max, 8);
        printValue(view, text2, 70, FONT_MINI);
    }
}

void FormMainPage::printTxVoltage(DisplayAdapter* view, bool big)
{
    text1.assign(*locale.get(MSG_TX_BATTERY));
    const bool charging = (Config::getPowerStatus() & cPOWER_STATUS_CHARGING) != 0;
    // The plus signs come and go with the second while charging; addViewState adds the same beat.
    if (charging && oddSecond())
        text1.append("  +++");
    printTitle(view, text1);
    setColor(view, CR_TEXT);
    const int y = big ? 28 : 20;
    text2.clear();
    text2.int2string(stats.current, 0, 3);
    text2.append("mA");
    printRight(view, text2, 70, y, FONT_BIG);
    text2.clear();
    text2.int2string(stats.voltage, 2, 4);
    text2.append("V");
    printRight(view, text2, cVALUE_RIGHT, y, FONT_BIG);
    // Divides current, ending at x 70, from voltage. On a big tile the line stops at y 53, where
    // the capacity row begins, otherwise just above the lower edge.
    view->line(78, 21, 78, big ? 53 : view->getHeight() - 2, true);
    if (big) {
        view->line(0, 53, view->getWidth(), 53, true);
        text2.clear();
        text2.int2string(stats.capacity, 1, 6);
        text2.append("mAh");
        printRight(view, text2, cVALUE_RIGHT, 56, FONT_BIG);
    }
}

void FormMainPage::printKBox(DisplayAdapter* view, const TimerTelemList& item)
{
    text1.assign(*locale.get(MSG_VELABOX));
    const bool doubleBox = (model->statusFlags & Model::STATUS_DOUBLE_PATH) != 0;
    // In double path mode the item's double-size flag chooses the second box, and with it the
    // other pair of text lines. Outside that mode the first box is shown whatever the flag is.
    const bool second = doubleBox && (item.kind & TimerTelemList::FLAG_DOUBLE_SIZE);
    if (doubleBox)
        text1.append(second ? " 2" : " 1");
    printTitle(view, text1);
    setColor(view, CR_TEXT);
    const char* lines[2] = {second ? velaboxText3 : velaboxText1, second ? velaboxText4 : velaboxText2};
    // Sixteen cells of 16 px make 256; in the 311 px tile they start at x 27.
    const int left = (view->getWidth() - 256) / 2;
    for (int row = 0; row < 2; ++row) {
        loadStringFromVelabox(text2, lines[row]);
        text2.resetCursor();
        for (int column = 0; column < 16; ++column) {
            const int code = text2.utfGetChar();
            if (code <= 0)
                break;
            const int w = Font::getFontWidth(FONT_BIG, code);
            char glyph[5] = {};
            // Encodes the one character as UTF-8 again, so that it can be drawn as a string in its
            // own cell: 0xB0 becomes C2 B0. The array starts out zeroed, which ends the text after
            // one, two or three bytes.
            if (code < 0x80) {
                glyph[0] = static_cast<char>(code);
            } else if (code < 0x800) {
                glyph[0] = static_cast<char>(0xC0 | (code >> 6));
                glyph[1] = static_cast<char>(0x80 | (code & 0x3F));
            } else {
                glyph[0] = static_cast<char>(0xE0 | (code >> 12));
                glyph[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                glyph[2] = static_cast<char>(0x80 | (code & 0x3F));
            }
            // Each glyph is centred in its cell, so columns line up though the face is
            // proportional. A glyph 10 px wide in column 2 starts at 27 + 32 + 3 = 62.
            view->string(left + 16 * column + (16 - w) / 2, row == 0 ? 30 : 54, glyph, FONT_BIG);
        }
    }
}

// Draws four trims around the tile: order 2 and 0 are the horizontal ones, left and right, 3 and 1
// the vertical ones at the edges. The small tile has numbers and axes only; the big one adds a
// marker for the position.
void FormMainPage::printTrim(DisplayAdapter* view, bool big)
{
    // Stops the trim keys from opening the overview while this tile is on the page.
    pageFlags |= FLAG_TRIM_TILE;
    text1.assign(*locale.get(MSG_TRIM));
    printTitle(view, text1);
    static const int order[4] = {2, 3, 1, 0};
    short values[4] = {};
    bool reversed[4] = {};
    Model::startEditing();
    for (int i = 0; i < 4; ++i) {
        short code = 0;
        values[i] = model->getTrim(order[i], true, &code);
        ModelFunction* function = model->getFunctionById(code, nullptr);
        // Evaluated while the model is held, since function points into it. A trim without a
        // function or an assigned input counts as not reversed.
        reversed[i] = function && function->input.isAssigned() && function->input.isReversed();
    }
    model->finishEditing(false);
    setColor(view, CR_TEXT);
    const Font_Enum font = big ? FONT_BIG : FONT_MINI;
    for (int i = 0; i < 4; ++i) {
        text2.clear();
        text2.int2string(values[i]);
        if (big)
            text2.append("%");
        const bool horizontal = order[i] == 2 || order[i] == 0;
        // Scales the value to the 55 px axis: 100 gives 27 and -100 gives -27, which just reaches
        // the ends. A reversed input flips the marker but not the number.
        const int shift = (reversed[i] ? -values[i] : values[i]) * 55 / 200;
        if (!big) {
            switch (order[i]) {
            case 2:
                printRight(view, text2, 70, 28, font);
                view->line(48, 41, 68, 41, true);
                view->line(58, 39, 58, 44);
                break;
            case 3:
                view->string(15, 22, text2, font);
                view->line(8, 22, 8, 40, true);
                view->line(6, 31, 10, 31);
                break;
            case 1:
                printRight(view, text2, 135, 22, font);
                view->line(142, 22, 142, 40, true);
                view->line(140, 31, 144, 31);
                break;
            default:
                view->string(80, 28, text2, font);
                view->line(80, 41, 100, 41, true);
                view->line(90, 39, 90, 44);
                break;
            }
            continue;
        }
        if (horizontal) {
            const int centre = order[i] == 2 ? 40 : 107;
            view->line(order[i] == 2 ? 13 : 80, 82, order[i] == 2 ? 68 : 135, 82, true);
            view->line(centre, 77, centre, 87);
            view->filledRectangle(centre + shift - 1, 79, 3, 7);
            printRight(view, text2, centre + 20, 55, font);
        } else {
            const int lineX = order[i] == 3 ? 8 : 142;
            view->line(lineX, 25, lineX, 80, true);
            view->line(lineX - 5, 52, lineX + 5, 52);
            // The shift is subtracted because y grows downwards, so a positive value moves the
            // marker up.
            view->filledRectangle(lineX - 3, 52 - shift - 1, 7, 3);
            if (order[i] == 3)
                view->string(15, 25, text2, font);
            else
                printRight(view, text2, 135, 25, font);
        }
    }
}

// Draws a servo value under a title made of device name, pin and label. It draws nothing if the
// item has no parameter or its slot has no device.
void FormMainPage::printOXNTelemetry(DisplayAdapter* view, const TimerTelemList& item, bool big)
{
    if (item.param == 0)
        return;
    Model::startEditing();
    const Telemetry value = model->getInnerTelemetry(BUILT_IN_SERVO_TELEMETRY, item.param);
    // The parameter counts from 1 and the slots from 0; 0 has been turned away above, so the index
    // cannot wrap round.
    OXNParam* slot = model->getOXNTelemetryParam(static_cast<unsigned char>(item.param - 1));
    const uint32_t deviceId = slot ? slot->deviceId : 0;
    const int pin = slot ? slot->pin : 0;
    model->finishEditing(false);
    if (!slot || deviceId == 0)
        return;
    Device* device = deviceSettings.getDeviceById(deviceId);
    // A device that is not in the settings leaves its name empty, and pin and label still identify
    // the value.
    text1.assign(device ? device->name : "");
    text1.append(" ");
    text1.append(*locale.get(MSG_PIN));
    text1.append(" ");
    text1.int2string(pin);
    text1.append(": ");
    text1.append(value.label);
    printTitle(view, text1);
    printTelemetryValue(view, value, big, true);
}

void FormMainPage::printModelImage(DisplayAdapter* view, bool big)
{
    Media::MediaImage* image = model->image.isEmpty() ? nullptr : GetModelImage(model->image, 1);
    if (image && image->pixels) {
        DisplayAdapter area(view);
        // The area lies inside the tile's frame; the picture is centred in it, so one of 100 px
        // starts 25 px from its left edge.
        area.setDimensions(1, 6, 150, big ? 83 : 38);
        const int w = static_cast<int>(image->width);
        const int h = static_cast<int>(image->height);
        area.bitmap(image->pixels, (area.getWidth() - w) / 2, (area.getHeight() - h) / 2, w, h, 255, image->bpp);
        return;
    }
    setColor(view, CR_TEXT);
    printRight(view, "...", cVALUE_RIGHT, big ? 35 : 20, FONT_BIG);
}

// Pages count from 0 inside and from 1 on the screen: page 0 with lastPage 2 reads 1/3.
void FormMainPage::appendPageCounter(String& text) const
{
    text.int2string(currentPage + 1);
    text.append("/");
    text.int2string(lastPage + 1);
}

// Draws the model box at the lower left: name, status line, model picture and page counter. The
// model's fields are read in one bracket at the start and the drawing works with those copies.
void FormMainPage::displayPaging(DisplayAdapter* view)
{
    Model::startEditing();
    const bool cut = model->throttleCutSwitch.isAssigned() && model->throttleCutSwitch.getValue() > 0;
    // Throttle cut takes precedence, so at most one of the two banners appears.
    const bool idle = !cut && model->throttleIdleSwitch.isAssigned() && model->throttleIdleSwitch.getValue() > 0;
    const bool trainerOn = model->trainerSwitch.isAssigned() && model->trainerSwitch.getValue() > 0;
    text1.assign(model->name);
    const uint32_t type = model->modelType;
    const uint8_t heli = model->heli;
    const TimerTelemList* first = model->getDisplayedItem(0, flightModeIndex);
    const bool emptyList = first == nullptr;
    model->finishEditing(false);

    if (cut || idle) {
        setColor(view, CR_HIGHLIGHT);
        view->filledRectangle(5, 154, 60, 26);
        setColor(view, CR_HIGHLIGHT_TEXT);
        String* banner = locale.get(cut ? MSG_OFF : MSG_IDLE);
        view->string((64 - Font::getFontWidth(FONT_BIG, banner->c_str(), -1)) / 2, 156, *banner,
                     FONT_BIG | FONT_REVERSED);
    }

    setColor(view, CR_HIGHLIGHT);
    view->rectangle(5, 95, 152, 85);
    view->filledRectangle(6, 96, 150, static_cast<unsigned>(Font::getFontHeight(FONT_BIG) + 3));
    {
        DisplayAdapter name(view);
        name.setDimensions(0, 0, 153, view->getHeight());
        setColor(&name, CR_HIGHLIGHT_TEXT);
        name.string(8, 96, text1, FONT_BIG | FONT_XOR);
    }

    setColor(view, CR_TEXT);
    const uint16_t power = Config::getPowerStatus();
    int status = -1;
    // Charging holds the line only in odd seconds. In even ones the next case that applies takes
    // over, so charging from USB alternates between the two texts.
    if ((power & cPOWER_STATUS_CHARGING) && oddSecond())
        status = MSG_CHARGING;
    else if (power & cPOWER_STATUS_SUPPLY)
        status = MSG_DC_SUPPLY;
    else if (power & cPOWER_STATUS_USB)
        status = MSG_USB;
    if (status >= 0) {
        view->string(10, 125, *locale.get(status), FONT_BIG);
    } else {
        const TrainerMode trainer = config.getTrainerMode();
        int message = -1;
        if (trainer == TRAINER_PUPIL)
            message = MSG_STUDENT;
        else if (trainer == TRAINER_DOUBLE_PATH)
            message = MSG_DOUBLE_PATH;
        else if (trainer == TRAINER_TEACHER || trainer == TRAINER_TEACHER_PPM)
            message = MSG_TEACHER;
        if (message >= 0)
            view->string(10, 127, *locale.get(message), FONT_BOLD);
        if (message == MSG_TEACHER) {
            const int x = Font::getFontWidth(FONT_BOLD, locale.get(MSG_TEACHER)->c_str(), -1) + 15;
            // Only TRAINER_TEACHER is judged by the age of its last packet. The PPM variant counts
            // as linked, so its mark follows the trainer switch alone.
            const bool linked = trainer != TRAINER_TEACHER || packetTimeout2 < cLINK_TIMEOUT;
            if (trainerOn && linked) {
                setColor(view, CR_HIGHLIGHT);
                view->bitmap(Images::ConfirmSmall, x, 130, FONT_NORMAL);
            } else {
                setColor(view, CR_EDIT);
                view->bitmap(Images::RejectSmall, x, 130, FONT_NORMAL);
            }
        }
    }

    // With no items the tile area is free and takes the start-up logo.
    if (emptyList) {
        setColor(view, CR_TEXT);
        view->bitmap(Images::LogoTop, 0, 0, FONT_NORMAL);
        ::printLogo(view, 180, 15);
    }

    Media::MediaImage* image = model->image.isEmpty() ? nullptr : GetModelImage(model->image, 2);
    if (image && image->pixels) {
        const int w = static_cast<int>(image->width);
        const int h = static_cast<int>(image->height);
        setColor(view, CR_HIGHLIGHT);
        // Right-aligned with a 1 px frame: a picture 60 px wide has its frame at x 90, is drawn
        // from 91 and ends before 151.
        view->rectangle(150 - w, 124, static_cast<unsigned>(w + 2), static_cast<unsigned>(h + 2));
        view->bitmap(image->pixels, 151 - w, 125, w, h, 255, image->bpp);
    } else {
        // Without a loaded picture the model type chooses a symbol. picture stays null for a type
        // that has none, and nothing is drawn then.
        setColor(view, CR_TEXT);
        const Image* picture = nullptr;
        int px = 0;
        int py = 125;
        if (type == MODEL_HELI && heli == 1) {
            picture = &Images::SpiritData;
            px = 66;
            py = 123;
        } else {
            switch (type) {
            case MODEL_AERO:
                picture = &Images::ModelAircraftSmall;
                break;
            case MODEL_HELI:
                picture = &Images::ModelHeliSmall;
                break;
            case MODEL_GENERAL:
                picture = isRWXX() ? &Images::ModelGeneralSmallRW : &Images::ModelGeneralSmall;
                break;
            case MODEL_COPTER:
                picture = &Images::ModelCopterSmall;
                break;
            default:
                break;
            }
            if (picture)
                px = 152 - static_cast<int>(picture->width);
        }
        if (picture)
            view->bitmap(*picture, px, py, FONT_NORMAL);
    }

    if (currentPage > lastPage)
        currentPage = lastPage;
    setColor(view, CR_TEXT);
    text2.clear();
    appendPageCounter(text2);
    const int numberWidth = Font::getFontWidth(FONT_BIG, text2.c_str(), -1);
    // The counter ends at x 153 and its width sets where the word before it ends, 4 px further
    // left, so both move together as the numbers grow.
    view->string(153 - numberWidth, 155, text2, FONT_BIG);
    printRight(view, locale.get(MSG_PAGE)->c_str(), 153 - numberWidth - 4, 158, FONT_NORMAL);
}
