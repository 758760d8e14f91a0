/*
 * Asks for or counts down to the shutdown and saves before either outcome. Keys do no saving
 * themselves: they set requested and confirmed, and the 100 ms step in timerCallback() acts on
 * these flags. The step lets one tick pass after a request, then hands the save to the background,
 * whose result comes back to saved(). There an unconfirmed request closes the screen and a
 * confirmed one turns the transmitter off, or waits for another attempt after a first failure.
 */
#include "ui/main/FormPower.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "model/telemetry/TelemetryLists.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormPassword.h"

namespace {

constexpr int cMESSAGE_CHARGING = 4;
constexpr int cMESSAGE_YES = 8;
constexpr int cMESSAGE_NO = 9;
constexpr int cMESSAGE_REALLY_SHUTDOWN = 304;
constexpr int cMESSAGE_SAVING = 346;
constexpr int cMESSAGE_SHUTTING_DOWN = 696;

// The step interval. getTimeout() returns it and delay is counted down by it, so the two must use
// the same value.
constexpr int cTICK_MS = 100;
// 50 ticks of 100 ms make the 5 s for an answer.
constexpr int16_t cANSWER_TICKS = 50;
constexpr uint16_t cPOWER_SUPPLY = 0x4;
constexpr uint16_t cPOWER_CHARGING = 0x8;

// A count and not a flag: when one instance closes while another still exists, isOpen() stays
// true.
int powerScreens = 0;

void showSaving()
{
    Form::setStatusMessage(locale.get(cMESSAGE_SAVING), 1);
}

} // namespace

FormPower::FormPower(short delayMs, bool automaticMode)
    : delay(delayMs), automatic(automaticMode), tickCount(0), requested(false), confirmed(false), shown(false),
      saveFailed(false)
{
    ++powerScreens;
    if (!automatic) {
        setButtonText(0, locale.get(cMESSAGE_NO));
        setButtonText(4, locale.get(cMESSAGE_YES), delay > 0 ? BUTTON_TEXT_ALT : BUTTON_TEXT);
    }
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    // The lock is read again at the end of the constructor, so this relies on addForm() returning
    // only once the password screen is done.
    if (config.isLocked()) {
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormPassword(false), true);
    }

    Model& model = config.model;
    model.stopTelemetry();

    // The switch flags are read and changed between startEditing() and finishEditing(); both
    // branches have to reach the closing call. The first opening with a powered receiver sets
    // powerFormRequest and withdraws; the second finds it set, takes the other branch and clears
    // it, so the question stays open and the next shutdown starts afresh.
    Model::startEditing();
    if (!powerFormRequest && (model.optionFlags & Model::OPTION_RC_SWITCH) && model.rcSwitchId != 0
        && (model.rcSwitchFlags & Model::RC_POWER_STATE)) {
        // The form manager's receiver check asks for the receiver to be switched off first and
        // opens this screen again once it is.
        model.rcSwitchFlags |= Model::RC_FORCE_OFF;
        powerFormRequest = true;
        removeForm();
    } else {
        powerFormRequest = false;
    }
    model.finishEditing(false);

    // Without its code a locked transmitter is not switched off.
    if (config.isLocked())
        removeForm();
}

// The save's callback holds a bare pointer to this screen. Writing false into the shared flag
// makes a late result return before it touches the destroyed object; the callback's own reference
// keeps the flag itself alive.
FormPower::~FormPower()
{
    if (saving)
        *saving = false;
    --powerScreens;
    Form::enableLuaLoad(0);
}

bool FormPower::isOpen()
{
    return powerScreens > 0;
}

// No sets only requested, so it still leads to a save. Resetting shown gives the saving message
// one tick before the save starts.
void FormPower::request(bool yes)
{
    requested = true;
    if (yes) {
        confirmed = true;
        // Once the pilot has said yes, no application runs on: none can hold the shutdown.
        Form::disableLuaBackup();
    }
    shown = false;
    showSaving();
}

bool FormPower::buttonClicked(ButtonCode key, int)
{
    if (automatic)
        return false;
    switch (key) {
    case KEY_1:
    case KEY_ESC:
    case KEY_ENTER:
        request(false);
        return true;
    case KEY_5:
        // While the delay runs, the key is swallowed without effect, so Yes cannot be given too
        // early.
        if (delay <= 0)
            request(true);
        return true;
    default:
        return false;
    }
}

bool FormPower::timerCallback()
{
    // The answer time starts only after the delay, since tickCount stands still until then. With a
    // delay of 250 the steps give 150, 50 and -50, so Yes becomes available on the third tick.
    if (delay > 0) {
        delay = static_cast<int16_t>(delay - cTICK_MS);
        if (delay <= 0 && !automatic) {
            setButtonText(0, locale.get(cMESSAGE_NO));
            setButtonText(4, locale.get(cMESSAGE_YES));
        }
    } else {
        ++tickCount;
    }

    if (automatic && !(Config::getPowerStatus() & cPOWER_SUPPLY)) {
        // The supply was removed: the transmitter stays on.
        automatic = false;
        removeForm();
        return false;
    }

    // Tick 50 shows the message and tick 51 makes the request. Unanswered, the question then saves
    // and closes with the transmitter on; in automatic mode confirmed is set as well and the save
    // ends in the shutdown.
    if (tickCount == cANSWER_TICKS) {
        showSaving();
    } else if (tickCount > cANSWER_TICKS) {
        requested = true;
        if (automatic)
            confirmed = true;
    }

    if (!requested && !confirmed)
        return false;
    // The first tick after a request only marks it as shown; the save begins on the next one.
    if (!shown) {
        shown = true;
        return true;
    }
    save();
    return false;
}

void FormPower::save()
{
    // requested stays set until the result lands, so the steps keep arriving here; this check
    // holds them to one save at a time.
    if (saving)
        return;
    Form::disableLuaBackup();
    auto open = std::make_shared<bool>(true);
    saving = open;
    saveAllInBackground([this, open](int result) {
        if (!*open)
            return;
        // Released before saved() runs, so that a further attempt can start after a failure.
        saving.reset();
        saved(result);
    });
}

// Without a confirmation the screen closes whatever the result. With one, the first failure clears
// both flags and waits, and the second attempt turns off even if it fails too.
void FormPower::saved(int result)
{
    if (!confirmed) {
        requested = false;
        removeForm();
        return;
    }
    requested = false;
    confirmed = false;
    if (result == 0 || saveFailed) {
        TurnOff();
        return;
    }
    // The message of the failure stays in view; the next Yes turns off whatever the outcome.
    saveFailed = true;
    shown = false;
    setButtonText(4, locale.get(cMESSAGE_YES), BUTTON_TEXT_ACTIVE);
}

int FormPower::getTimeout()
{
    return cTICK_MS;
}

int64_t FormPower::returnValue()
{
    return 0;
}

void FormPower::printForm(DisplayAdapter* view)
{
    String* title = locale.get(automatic ? cMESSAGE_SHUTTING_DOWN : cMESSAGE_REALLY_SHUTDOWN);
    view->string((view->getWidth() - Font::getFontWidth(FONT_BIG, title->c_str(), -1)) / 2, 70, *title, FONT_BIG);
    if (automatic && (Config::getPowerStatus() & (cPOWER_SUPPLY | cPOWER_CHARGING))) {
        view->string(10, 150, *locale.get(cMESSAGE_CHARGING), FONT_BIG);
        // The integer division changes the digit once a second: ticks 0 to 9 show 5, ticks 10 to
        // 19 show 4, and tick 50 shows 0.
        view->number(5 - tickCount / 10, 280, 150, FONT_BIG);
    }
}
