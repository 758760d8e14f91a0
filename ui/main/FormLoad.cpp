/*
 * Brings the transmitter up from the first timer step of the loading screen. Settings come first,
 * then the start-up question, the calibration, the model and at last its Lua applications, since
 * the later steps use what the earlier ones loaded. Failures do not end the sequence: a message is
 * shown and, where the pilot can help, a screen is opened and waited for. A second form shows a
 * short waiting notice.
 */
#include "ui/main/FormLoad.h"

#include "base/HostState.h"
#include "base/Random.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "model/runtime/TransmitterVariant.h"
#include "model/telemetry/TelemetryLists.h"
#include "screens/setup/FormModelType.h"
#include "screens/setup/FormSelectModel.h"
#include "screens/system/FormConfig.h"
#include "screens/system/FormInputs.h"
#include "screens/system/FormViolatedInputs.h"
#include "settings/BadFileCopy.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "settings/SharedLanguage.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormStartup.h"

#include <cstdio>
#include <new>

namespace {

constexpr int cSTATUS_SECONDS = 3;
constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_SD_CARD = 448;
constexpr int cMESSAGE_LUA_FAILED = 692;
constexpr int cMESSAGE_NAME_TOO_LONG = 592;
constexpr int cRESULT_OPEN_FAILED = 5;
// Keys that may be held without giving up the fast start-up: up, down and power.
constexpr unsigned cFAST_STARTUP_KEYS = 0xFFF8FF;
constexpr unsigned cPOWER_STATUS_NO_FAST_STARTUP = 0x40;

void showResult(int message)
{
    Form::setStatusMessage(locale.get(message), cSTATUS_SECONDS);
}

// Opens a screen and waits for it; its result, or the neutral 1 without a form manager.
int64_t openScreen(Form* form)
{
    FormManager* manager = FormManager::instance(nullptr);
    // The form is taken over in both cases: without a manager nobody else would delete it.
    if (!manager) {
        delete form;
        return 1;
    }
    manager->addForm(form, true);
    return manager->lastReturnValue;
}

// The settings name a model file whose name is too long to take: it stays as it is, and the pilot
// is told which one in a box before the new model's screens (their first step clears the status
// line), and what to do on standard error.
void showTooLongModelFile(const char* name)
{
    std::fprintf(stderr,
                 "The settings name the model file Model/%s, whose name is longer than 14 characters: it was not "
                 "loaded and is left as it is. Rename it to at most 14 characters (such as 0003Name.jsn) and choose "
                 "it in Select Model.\n",
                 name);
    std::fflush(stderr);
    if (!FormManager::instance(nullptr))
        return;
    // Both strings are locals whose addresses go to the box; they last long enough because
    // openScreen returns after the box is closed.
    String why(*locale.get(cMESSAGE_NAME_TOO_LONG));
    String file("Model/");
    file.append(name);
    openScreen(new FormYesNo(nullptr, &why, &file, 0, true, 0));
}

// A failed load is reported, and the input screen opens so that the pilot can calibrate at once.
void loadCalibration()
{
    const int result = config.control.load();
    if (result == 0)
        return;
    showResult(cRESULT_MESSAGE_BASE + result);
    if (FormManager::instance(nullptr)) {
        // Cleared before a screen the pilot may stay in for long; the constructor had set it for
        // the loading itself.
        powerFormDisabled = false;
        openScreen(new FormInputs());
    }
}

// Three conditions must hold together: the setting is on, no key outside the mask is down, and the
// power status bit is clear. Holding another key is thus a way to get the start-up question.
bool fastStartup()
{
    return config.getFastStartup() && (buttonStates.load(std::memory_order_relaxed) & cFAST_STARTUP_KEYS) == 0
           && (Config::getPowerStatus() & cPOWER_STATUS_NO_FAST_STARTUP) == 0;
}

} // namespace

FormLoad::FormLoad()
{
    powerFormDisabled = true;
}

FormLoad::~FormLoad()
{
    // Also covers a start in which no step above had cleared the flag.
    powerFormDisabled = false;
}

bool FormLoad::buttonClicked(ButtonCode, int)
{
    return false;
}

// The whole start runs inside this one call, which returns after the screens it opened are closed;
// then the form removes itself.
bool FormLoad::timerCallback()
{
    initSystem();
    config.playSystemSound(SYSTEM_SOUND_STARTUP);
    config.setStartCaught();
    Form::removeForm();
    return false;
}

int FormLoad::getTimeout()
{
    return 500;
}

int64_t FormLoad::returnValue()
{
    return 0;
}

void FormLoad::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    view->bitmap(Images::LogoTop, 0, 0, FONT_NORMAL);
    printLogo(view, 180, 15);
}

void FormLoad::initSystem()
{
    config.control.detectControls();
    seedrnd(Config::getTimestamp());
    int64_t answer = 1;
    bool calibrationDone = false;
    const int first = config.load();
    // A second attempt follows a failed first one. If it succeeds the start goes on as usual; if
    // both fail, the message still names the result of the first.
    const int second = first != 0 ? config.load() : 0;
    setSharedLanguageRead(true);
    // The model shown until one is loaded was made before the language was: its names follow it.
    Model::startEditing();
    config.model.relabelDefaultNames(englishMessageText, nullptr);
    config.model.finishEditing(false);
    // In the language just loaded.
    reportKeptEdits();
    if (second != 0) {
        showResult(first == cRESULT_OPEN_FAILED ? cMESSAGE_SD_CARD : cRESULT_MESSAGE_BASE + first);
        answer = openScreen(new FormStartup());
        if (answer == 0)
            TurnOff();
        powerFormDisabled = false;
        openScreen(new FormConfig());
    } else if (fastStartup()) {
        loadCalibration();
        calibrationDone = true;
    } else {
        answer = openScreen(new FormStartup());
        if (answer == 0) {
            TurnOff();
            loadCalibration();
            calibrationDone = true;
        }
    }
    // The flag keeps the calibration from being loaded twice, as the fast start and the answer 0
    // have done it already. The model selection follows the calibration.
    if (!calibrationDone) {
        loadCalibration();
        if (answer == 2)
            openScreen(new FormSelectModel(false));
    }

    // A model state other than 0 means a model is already in place, for example after the
    // selection above, and it must not be overwritten by the one named in the settings.
    if (config.model.state != 0)
        return;

    // Loaded into a separate object, so a file that fails halfway leaves the active model as it
    // was. Failed memory allocation counts as result 1 and takes the same path.
    Model* loaded = new (std::nothrow) Model(config.getChannels());
    const int result = loaded ? loaded->load(config.getModelFile(), false) : 1;
    if (result != 0) {
        delete loaded;
        if (config.getTooLongModelFile()[0] != '\0')
            showTooLongModelFile(config.getTooLongModelFile());
        else
            showResult(cRESULT_MESSAGE_BASE + result);
        powerFormDisabled = false;
        openScreen(new FormModelType());
        return;
    }
    // The copy, the binding and the switch check share one editing section. The binding is done on
    // config.model after the assignment, because the loaded object is deleted right below.
    Model::startEditing();
    config.model = *loaded;
    config.model.bind();
    config.setRebindTX();
    config.model.checkRCSwitchStatus();
    config.model.finishEditing(false);
    delete loaded;

    if (config.model.controlDifferent != 0 && FormManager::instance(nullptr))
        openScreen(new FormViolatedInputs());

    // The list of applications belongs to the model, so this has to follow the copy. The init step
    // runs even if loading reported a failure.
    if (Lua::loadApps(&config.model.luaApps, false) != 0)
        showResult(cMESSAGE_LUA_FAILED);
    Lua::runStep(Lua::APP_INIT, 1);
}

FormWaitLoad::FormWaitLoad(String* t, String* x) : text(x)
{
    setButtonText(4, locale.get(cMESSAGE_OK));
    if (t)
        setTitle(t);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
}

bool FormWaitLoad::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}

bool FormWaitLoad::timerCallback()
{
    return false;
}

int FormWaitLoad::getTimeout()
{
    return 0;
}

int64_t FormWaitLoad::returnValue()
{
    return 0;
}

// The form asks for its own removal at the end of its first paint, so the notice needs no key
// press.
void FormWaitLoad::printForm(DisplayAdapter* view)
{
    view->bitmap(Images::WaitSmall, (view->getWidth() - 16) / 2, 80, FONT_NORMAL);
    if (text)
        view->string((view->getWidth() - Font::getFontWidth(FONT_BOLD, text->c_str(), -1)) / 2, 40, *text,
                     FONT_BOLD);
    removeForm();
}
