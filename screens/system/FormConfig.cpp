/*
 * Shows the transmitter-wide settings as rows of widgets and writes them to the global config as
 * they are edited. buildMenu creates the widgets from the current settings, and one shared
 * callback copies their values back; the clock has its own callback. Both the list of languages
 * and a chosen language's files arrive through callbacks that may come after the screen has
 * closed, so their state lives in shared objects which the destructor marks. A new language is
 * shown by raising languageChanged, on which the next printForm rebuilds the rows.
 */
#include "screens/system/FormConfig.h"

#include "base/Clock.h"
#include "base/FileWork.h"
#include "base/HostState.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/system/FormOutputPower.h"
#include "screens/system/FormStickMode.h"
#include "settings/Config.h"
#include "settings/InstalledLanguages.h"
#include "settings/LanguageGlyphs.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Datebox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"
#include "ui/widgets/Timebox.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Text numbers for locale.get. Three runs are reached by adding to their first number and must
// stay consecutive: stick modes 186 to 189, sounds 191 to 194 and vibration strengths 481 to 483.
enum Message {
    MSG_YES = 8,
    MSG_NO = 9,
    MSG_OK = 10,
    MSG_TITLE = 74,
    MSG_LANGUAGE = 184,
    MSG_STICK_MODE = 185,
    MSG_STICK_MODE_FIRST = 186,
    MSG_SOUND_PROFILE = 190,
    MSG_SOUND_FIRST = 191,
    MSG_DATE = 195,
    MSG_TIME = 196,
    MSG_DISTANCE = 197,
    MSG_METERS = 198,
    MSG_FEET = 199,
    MSG_TEMPERATURE = 200,
    MSG_CELSIUS = 201,
    MSG_FAHRENHEIT = 202,
    MSG_USER_NAME = 205,
    MSG_100HZ = 211,
    MSG_50HZ = 212,
    MSG_TRANSMIT = 221,
    MSG_FAST_STARTUP = 399,
    MSG_REVERSED = 442,
    MSG_LOW = 481,
    MSG_ROLLOVER = 494,
    MSG_SCREENSHOT = 509,
    MSG_PPM = 554,
    MSG_PPM8_POSITIVE = 555,
    MSG_PPM8_NEGATIVE = 556,
    MSG_QV_DATA = 557,
    MSG_PPM_INPUT = 558,
    MSG_SIGNAL_CHECK = 581,
    MSG_PPM16_POSITIVE = 610,
    MSG_VIBRATION = 629,
    MSG_LEFT = 639,
    MSG_RIGHT = 640,
    MSG_PPM_JACK = 682,
    MSG_ALWAYS_ASK = 705,
    MSG_MICROPHONE = 706,
    MSG_OFF = 7,
};

constexpr int cHELP_PAGE = 16;
constexpr int cPERIOD_MS = 500;
constexpr int cUSER_NAME_LENGTH = 16;
constexpr int cGESTURE_EVENTS = 6;
constexpr uint32_t cGESTURE_KEYS = KEY_2 | KEY_4;
constexpr unsigned char cVIBRATE_LEFT = 3;
constexpr unsigned char cVIBRATE_RIGHT = 7;
constexpr short cAUTO = -1;
// Space around a label's text in its column.
constexpr short cLABEL_MARGIN = 20;

String* text(int message)
{
    return locale.get(message);
}

short naturalWidth(int message)
{
    return static_cast<short>(Font::getFontWidth(FONT_NORMAL, text(message)->c_str(), -1) + cLABEL_MARGIN);
}

// A row of a label and its widget; cAUTO widths take the label's natural width and the rest of
// the row for the widget.
Row* labelled(int message, short labelWidth, FormComponent* widget, short widgetWidth = cAUTO)
{
    auto* row = new Row(1);
    row->addComponent(new Label(*text(message), FONT_NORMAL), labelWidth == cAUTO ? naturalWidth(message) : labelWidth);
    if (widget)
        row->addComponent(widget, widgetWidth);
    return row;
}

Selectbox* list(String** options, int count, int index, bool popUp)
{
    auto* box = new Selectbox(options, count, FONT_NORMAL, true);
    box->setIndex(index);
    if (popUp)
        box->dialogMode = 1;
    return box;
}

// Index 0 is no and 1 is yes, which is why valueChangedCallback reads these lists with
// selectedIndex() != 0.
Selectbox* noYes(bool value)
{
    return list(locale.noYesOptions, 2, value ? 1 : 0, false);
}

// Writes one pointer per message without checking the room, so the array must be at least as long
// as the list; the option arrays are sized to match their calls in buildMenu.
void fill(String** options, std::initializer_list<int> messages)
{
    for (int message : messages)
        *options++ = text(message);
}

} // namespace

// languageIndex keeps the list position at opening, against which the destructor decides whether
// the language changed. The frame is set before buildMenu fills it, and the listing is requested
// last because its completion works on languageList.
FormConfig::FormConfig()
    : languageIndex(config.getLanguageIndex()), languageChanged(0), keyCounter(0), languageList(nullptr),
      userNameBox(nullptr), stickModeLabel(nullptr), soundList(nullptr), dateBox(nullptr), timeBox(nullptr),
      distanceList(nullptr), temperatureList(nullptr), transmitList(nullptr), fastStartupList(nullptr),
      reversedList(nullptr), rolloverList(nullptr), screenshotBox(nullptr), ppmList(nullptr), ppmJackList(nullptr),
      microphoneList(nullptr), signalCheckList(nullptr), vibrationLeftList(nullptr), vibrationRightList(nullptr),
      soundOptions{}, distanceOptions{}, temperatureOptions{}, transmitOptions{}, ppmOptions{}, ppmJackOptions{},
      microphoneOptions{}, vibrationOptions{}
{
    setTitle(text(MSG_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(2, &Images::StickSmall);
    setButtonText(4, text(MSG_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    labelTexts.capture();
    readLanguages();
}

// Shared by the screen and both steps of the listing. The completion holds a plain pointer to the
// screen and may use it only while alive is true; the destructor clears it.
struct FormConfig::LanguagesRead
{
    bool alive = true;
    std::vector<InstalledLanguage> languages;
};

void FormConfig::readLanguages()
{
    // Shown at once as last listed; the folders are listed again on the file worker.
    auto read = std::make_shared<LanguagesRead>();
    languagesRead = read;
    FileWork::postRead(
        [read] {
            read->languages = listLanguages();
            return 0;
        },
        [this, read](int) {
            if (!read->alive)
                return;
            languagesRead.reset();
            // A choice the pilot made or is making meanwhile keeps the list it was made in.
            if (listsLanguages(locale, read->languages) || languageChanged || languageList->editing
                || languageList->selectedIndex() != languageIndex)
                return;
            // The names have to be replaced before the list is given them, and the index is looked
            // up anew since a language can stand at another position in the new listing.
            useLanguages(locale, read->languages);
            languageList->setOptions(locale.names.begin(), static_cast<int>(locale.names.count()));
            languageList->setIndex(config.getLanguageIndex());
        });
}

struct FormConfig::LanguageAsk
{
    std::string code;
    // The screen closed before the files came: what its close does for a new language is done
    // once they are applied, with the names as they were when it opened.
    bool closed = false;
    bool changed = false;
    DefaultLabelTexts labels;
};

namespace {

// The model's default names and the menus follow a new language; every screen closes.
void languageChangedOnClose(DefaultLabelTexts* labels)
{
    Model::startEditing();
    config.model.localeChanged();
    const bool relabelled = config.model.relabelDefaultNames(DefaultLabelTexts::text, labels);
    config.model.finishEditing(relabelled);
    locale.languageChanged = 1;
    TResetMenu();
    // Closing is only requested here, as this also runs from within a screen's destructor.
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->closeAllRequested = true;
}

} // namespace

// Called on each edit of the shared widgets, so it must do nothing unless the language really
// differs. An index without a code is ignored.
void FormConfig::chooseLanguage(int index)
{
    const char* code = locale.getCodeByIndex(index);
    if (!code)
        return;
    // With a request under way the choice is compared with what was asked for, otherwise with the
    // language in use. For example, going back to the current language while another is being
    // fetched starts a new request rather than being dropped.
    if (languageAsk ? languageAsk->code == code : index == config.getLanguageIndex())
        return;
    auto ask = std::make_shared<LanguageAsk>();
    ask->code = code;
    // Stored before the request goes out so that the callback, however early it runs, finds it to
    // reset.
    languageAsk = ask;
    askLanguage(code, config.getLanguage(), [this, ask](const LanguageRead& read) {
        config.setLanguageChoice(ask->code.c_str(), read);
        // The screen is gone in this case, so its members must not be touched: the work is done
        // with ask and config alone.
        if (ask->closed) {
            // The destructor saved before this language was set, so the settings are saved once
            // more unless they are locked.
            if (!config.isLocked())
                config.saveInBackground();
            if (ask->changed)
                languageChangedOnClose(&ask->labels);
            return;
        }
        languageAsk.reset();
        languageChanged = 1;
    });
}

FormConfig::~FormConfig()
{
    if (languagesRead)
        languagesRead->alive = false;
    if (!config.isLocked())
        config.saveInBackground();
    const bool changed = languageList && languageList->selectedIndex() != languageIndex;
    // The new language is not applied yet, so the closing work is handed to chooseLanguage's
    // callback together with a copy of the old default texts.
    if (languageAsk) {
        languageAsk->closed = true;
        languageAsk->changed = changed;
        languageAsk->labels = labelTexts;
    } else if (changed) {
        languageChangedOnClose(&labelTexts);
    }
}

Form* FormConfig::instance(void*)
{
    return new FormConfig();
}

// Runs from the constructor and again from printForm after a language change. Everything is
// created anew from config, since the labels and option texts are looked up when built; the
// focused row is remembered and restored.
void FormConfig::buildMenu()
{
    const int focus = rootFrame->getFocusIndex();
    rootFrame->clearComponents();

    fill(soundOptions, {MSG_SOUND_FIRST, MSG_SOUND_FIRST + 1, MSG_SOUND_FIRST + 2, MSG_SOUND_FIRST + 3});
    fill(distanceOptions, {MSG_METERS, MSG_FEET});
    fill(temperatureOptions, {MSG_CELSIUS, MSG_FAHRENHEIT});
    fill(transmitOptions, {MSG_100HZ, MSG_50HZ});
    // The two PPM lists part at index 3: here 3 is MSG_QV_DATA and 4 MSG_PPM16_POSITIVE, while for
    // the jack 3 is MSG_PPM16_POSITIVE and 4 MSG_PPM_INPUT. The positions are cast to PPMType and
    // PPMJackType, so the lists cannot be shared or reordered.
    fill(ppmOptions, {MSG_OFF, MSG_PPM8_POSITIVE, MSG_PPM8_NEGATIVE, MSG_QV_DATA, MSG_PPM16_POSITIVE});
    fill(ppmJackOptions, {MSG_OFF, MSG_PPM8_POSITIVE, MSG_PPM8_NEGATIVE, MSG_PPM16_POSITIVE, MSG_PPM_INPUT});
    fill(microphoneOptions, {MSG_ALWAYS_ASK, MSG_NO, MSG_YES});
    fill(vibrationOptions, {MSG_LOW, MSG_LOW + 1, MSG_LOW + 2});

    Vector<String*>& languages = locale.names;
    languageList = list(languages.begin(), static_cast<int>(languages.count()), config.getLanguageIndex(), true);
    userNameBox = new Textbox(String(config.getUserName()), cUSER_NAME_LENGTH, FONT_NORMAL);
    stickModeLabel = new Label("", FONT_NORMAL);
    showStickMode();
    soundList = list(soundOptions, 4, static_cast<int>(config.getSoundProfile()), false);
    RTC_t now = {};
    config.getDateTime(&now);
    dateBox = new Datebox(now.year, now.month, now.day, FONT_NORMAL);
    timeBox = new Timebox(false, false, static_cast<char>(now.hour), static_cast<char>(now.min),
                          static_cast<char>(now.sec), FONT_NORMAL);
    distanceList = list(distanceOptions, 2, static_cast<int>(config.getDistanceUnit()), false);
    temperatureList = list(temperatureOptions, 2, static_cast<int>(config.getTemperatureUnit()), false);
    transmitList = list(transmitOptions, 2, static_cast<int>(config.getTransmitInterval()), false);
    fastStartupList = noYes(config.getFastStartup());
    reversedList = noYes(config.getReversedNavigation());
    rolloverList = noYes(config.getRolloverNavigation());
    screenshotBox = new Inputbox(&config.screenshotSwitch, FONT_NORMAL);
    ppmList = list(ppmOptions, 5, static_cast<int>(config.getPPMType()), true);
    ppmJackList = list(ppmJackOptions, 5, static_cast<int>(config.getPPMJackType()), true);
    microphoneList = list(microphoneOptions, 3, config.getMicrophoneMode(), true);
    signalCheckList = noYes(config.getCheckRxStrength());
    unsigned char left = 0;
    unsigned char right = 0;
    config.getVibrationIntensity(&left, &right);
    vibrationLeftList = list(vibrationOptions, 3, left, false);
    vibrationRightList = list(vibrationOptions, 3, right, false);

    // Rows go in the order of RowIndex, because buttonClicked compares the focus index with
    // ROW_STICK_MODE; a row added above it without a matching enum change would make Enter open
    // the stick mode screen from the wrong row.
    rootFrame->addComponent(labelled(MSG_LANGUAGE, cAUTO, languageList));
    rootFrame->addComponent(labelled(MSG_USER_NAME, cAUTO, userNameBox));
    rootFrame->addComponent(labelled(MSG_STICK_MODE, 146, stickModeLabel));
    rootFrame->addComponent(labelled(MSG_SOUND_PROFILE, cAUTO, soundList));
    rootFrame->addComponent(labelled(MSG_DATE, cAUTO, dateBox));
    rootFrame->addComponent(labelled(MSG_TIME, cAUTO, timeBox));
    rootFrame->addComponent(labelled(MSG_DISTANCE, cAUTO, distanceList));
    rootFrame->addComponent(labelled(MSG_TEMPERATURE, cAUTO, temperatureList));
    rootFrame->addComponent(labelled(MSG_TRANSMIT, cAUTO, transmitList));
    rootFrame->addComponent(labelled(MSG_FAST_STARTUP, 220, fastStartupList, 90));
    rootFrame->addComponent(labelled(MSG_REVERSED, 230, reversedList, 80));
    rootFrame->addComponent(labelled(MSG_ROLLOVER, 230, rolloverList, 80));
    rootFrame->addComponent(labelled(MSG_SCREENSHOT, 240, screenshotBox));
    rootFrame->addComponent(labelled(MSG_PPM, 160, ppmList));
    rootFrame->addComponent(labelled(MSG_PPM_JACK, 170, ppmJackList));
    rootFrame->addComponent(labelled(MSG_MICROPHONE, 200, microphoneList));
    rootFrame->addComponent(labelled(MSG_SIGNAL_CHECK, 230, signalCheckList, 80));
    // The heading counts as a component, index 17, but cannot be focused; the vibration row below
    // it is index 18.
    auto* heading = new Row(1);
    heading->addComponent(new Label(*text(MSG_VIBRATION), FONT_BOLD));
    heading->disableFocus(true);
    rootFrame->addComponent(heading);
    auto* vibration = new Row(4);
    vibration->addComponent(new Label(*text(MSG_LEFT), FONT_NORMAL), 70);
    vibration->addComponent(vibrationLeftList, 85);
    vibration->addComponent(new Label(*text(MSG_RIGHT), FONT_NORMAL), 70);
    vibration->addComponent(vibrationRightList, 85);
    rootFrame->addComponent(vibration);

    // Callbacks are attached once all the widgets exist, as valueChangedCallback reads every one
    // of these whichever sent the event.
    for (FormComponent* widget : {static_cast<FormComponent*>(languageList), static_cast<FormComponent*>(userNameBox),
                                  static_cast<FormComponent*>(soundList), static_cast<FormComponent*>(distanceList),
                                  static_cast<FormComponent*>(temperatureList), static_cast<FormComponent*>(transmitList),
                                  static_cast<FormComponent*>(fastStartupList), static_cast<FormComponent*>(reversedList),
                                  static_cast<FormComponent*>(rolloverList), static_cast<FormComponent*>(screenshotBox),
                                  static_cast<FormComponent*>(ppmList), static_cast<FormComponent*>(ppmJackList),
                                  static_cast<FormComponent*>(microphoneList),
                                  static_cast<FormComponent*>(signalCheckList),
                                  static_cast<FormComponent*>(vibrationLeftList),
                                  static_cast<FormComponent*>(vibrationRightList)})
        widget->setCallback(valueChangedCallback, this);
    dateBox->setCallback(timeChangedCallback, this);
    timeBox->setCallback(timeChangedCallback, this);

    if (focus >= 0)
        rootFrame->setFocus(true, focus);
    else
        rootFrame->setFocus(true);
}

// Mode 2, for instance, shows text 188; a value outside 0 to 3 falls back to the first text, 186.
void FormConfig::showStickMode()
{
    const int mode = static_cast<int>(config.getMode());
    stickModeLabel->setLabel(*text(MSG_STICK_MODE_FIRST + (mode >= 0 && mode <= 3 ? mode : 0)));
}

// Copies all the shared widgets' values, not just the sender's, into config. A language choice
// only starts a request in chooseLanguage; if none is pending afterwards, the rebuild is asked for
// here, otherwise by the request's callback.
void FormConfig::valueChangedCallback(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormConfig*>(context);
    config.setUserName(self->userNameBox->getValue()->c_str());
    config.setDistanceUnit(static_cast<DistanceUnit>(self->distanceList->selectedIndex()));
    self->chooseLanguage(self->languageList->selectedIndex());
    config.setTemperatureUnit(static_cast<TemperatureUnit>(self->temperatureList->selectedIndex()));
    config.setFastStartup(self->fastStartupList->selectedIndex() != 0);
    config.setReversedNavigation(self->reversedList->selectedIndex() != 0);
    config.setRolloverNavigation(self->rolloverList->selectedIndex() != 0);
    config.setCheckRxStrength(self->signalCheckList->selectedIndex() != 0);
    config.setScreenshotSwitch(*self->screenshotBox->selectedSwitch());
    config.setTransmitInterval(static_cast<TransmitInterval>(self->transmitList->selectedIndex()));
    config.setSoundProfile(static_cast<SoundProfile>(self->soundList->selectedIndex()));
    config.setPPMType(static_cast<PPMType>(self->ppmList->selectedIndex()));
    config.setPPMJackType(static_cast<PPMJackType>(self->ppmJackList->selectedIndex()));
    config.setMicrophoneMode(static_cast<unsigned char>(self->microphoneList->selectedIndex()));

    unsigned char left = 0;
    unsigned char right = 0;
    config.getVibrationIntensity(&left, &right);
    const auto newLeft = static_cast<unsigned char>(self->vibrationLeftList->selectedIndex());
    const auto newRight = static_cast<unsigned char>(self->vibrationRightList->selectedIndex());
    // Compared with the stored strengths so that vibration is started only for a side that was
    // changed: going from 0 and 1 to 2 and 1 starts the left one alone.
    if (newLeft != left || newRight != right) {
        config.setVibrationIntensity(newLeft, newRight);
        if (newLeft != left)
            config.startVibration(cVIBRATE_LEFT);
        if (newRight != right)
            config.startVibration(cVIBRATE_RIGHT);
    }
    // The screen is built again in the new language once it is applied (chooseLanguage).
    if (sender == self->languageList && !self->languageAsk)
        self->languageChanged = 1;
}

// setDateTime takes date and time together, so both boxes are read even if only one was edited.
// The sign from the time box is ignored.
void FormConfig::timeChangedCallback(void* context, FormComponent*)
{
    auto* self = static_cast<FormConfig*>(context);
    RTC_t time = {};
    bool negative = false;
    char hours = 0;
    char minutes = 0;
    char seconds = 0;
    self->timeBox->getValue(&negative, &hours, &minutes, &seconds);
    self->dateBox->getValue(&time.year, &time.month, &time.day);
    time.hour = static_cast<uint8_t>(hours);
    time.min = static_cast<uint8_t>(minutes);
    time.sec = static_cast<uint8_t>(seconds);
    config.setDateTime(&time);
}

bool FormConfig::timerCallback()
{
    RTC_t now = {};
    config.getDateTime(&now);
    timeBox->setValue(false, static_cast<char>(now.hour), static_cast<char>(now.min), static_cast<char>(now.sec));
    return true;
}

// buttonClicked calls this first for each event. With both keys held, events one to five only
// count, the sixth opens the screen, and the counter then rests at 6 so that further events do not
// open it again until a key is let go. Returning true consumes the event, so the keys' normal
// actions are held back.
bool FormConfig::serviceGesture()
{
    if ((buttonStates.load(std::memory_order_relaxed) & cGESTURE_KEYS) != cGESTURE_KEYS) {
        keyCounter = 0;
        return false;
    }
    if (keyCounter < cGESTURE_EVENTS) {
        ++keyCounter;
        if (keyCounter == cGESTURE_EVENTS) {
            if (FormManager* manager = FormManager::instance(nullptr))
                manager->addForm(new FormOutputPower(), true);
        }
    }
    return true;
}

// The label is refreshed straight after addForm, which relies on that call returning only once the
// stick mode screen has closed.
void FormConfig::openStickMode()
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormStickMode(), true);
    showStickMode();
}

bool FormConfig::buttonClicked(ButtonCode key, int)
{
    if (serviceGesture())
        return true;
    switch (key) {
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    case KEY_3:
        openStickMode();
        return true;
    case KEY_ENTER:
        // The stick mode row holds just a label, so Enter is handled here; on other rows it is
        // reported as unhandled.
        if (rootFrame->getFocusIndex() != ROW_STICK_MODE)
            return false;
        openStickMode();
        return true;
    default:
        return false;
    }
}

// The rebuild happens here rather than in valueChangedCallback because buildMenu replaces the
// widgets, among them the list that is sending the callback.
void FormConfig::printForm(DisplayAdapter*)
{
    if (!languageChanged)
        return;
    languageChanged = 0;
    buildMenu();
}

int FormConfig::getTimeout()
{
    return cPERIOD_MS;
}

int64_t FormConfig::returnValue()
{
    return 0;
}
