/*
 * Takes a two-digit code by multi-tap and uses it to set or release the lock held in config. tap()
 * and the timer move a digit from pending to committed, and confirm() accepts the code once both
 * places are filled. After a release the user chooses between keeping the changes and dropping
 * them by reading the settings and the model from their files again. confirm() merely raises
 * saving or reloading with a status message, and timerCallback() does the work on a later tick;
 * while either flag is set the form's keys are swallowed and printForm() draws nothing.
 */
#include "ui/dialogs/FormPassword.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "model/Model.h"
#include "model/Timer.h"
#include "model/file/ModelList.h"
#include "screens/system/FormViolatedInputs.h"
#include "settings/Config.h"
#include "settings/LanguageGlyphs.h"
#include "settings/TimerAudio.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/MenuState.h"

#include <memory>
#include <new>
#include <string>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_CLR = 41;
constexpr int cMESSAGE_LOADING = 337;
constexpr int cMESSAGE_SAVING = 346;
constexpr int cMESSAGE_REALLY_APPLY = 360;
constexpr int cMESSAGE_SD_CARD = 448;
constexpr int cMESSAGE_LOCK = 575;
constexpr int cMESSAGE_UNLOCK = 576;
constexpr int cMESSAGE_PREVENT = 577;
constexpr int cMESSAGE_REMEMBER = 578;
constexpr int cMESSAGE_WRONG = 579;
constexpr int cMESSAGE_SAVE_CHANGES = 580;
constexpr int cRESULT_OPEN_FAILED = 5;
constexpr int cTICK_MS = 100;
// Ticks add 100 ms, so the test for more than 799 is met at 800, on the eighth tick after the last
// tap.
constexpr int cCOMMIT_MS = 799;
constexpr int cDIGITS = 2;

void printCentred(DisplayAdapter* view, String* text, int y)
{
    const int w = Font::getFontWidth(FONT_BOLD, text->c_str(), -1);
    view->string((view->getWidth() - w) / 2, y, *text, FONT_BOLD);
}

} // namespace

FormPassword::FormPassword(bool save)
    : groupLabels{String("1/2/3"), String("4/5/6"), String("7/8/9")}, chars{' ', ' '}, idleMs(0), committed(0),
      pending(0), blinkPhase(1), savedPowerFormDisabled(powerFormDisabled), reloading(0), saving(0),
      allowSave(save ? 1 : 0)
{
    for (int i = 0; i < 3; ++i)
        setButtonText(i, &groupLabels[i]);
    setButtonText(3, locale.get(cMESSAGE_CLR));
    setButtonText(4, locale.get(cMESSAGE_OK));
    // The former value was stored in the initialiser list and the destructor puts it back, so the
    // flag may already have been set when this form opens.
    powerFormDisabled = true;
    setTitle(locale.get(config.isLocked() ? cMESSAGE_UNLOCK : cMESSAGE_LOCK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    checkButtons();
}

FormPassword::~FormPassword()
{
    powerFormDisabled = savedPowerFormDisabled;
    Form::enableLuaLoad(false);
}

void FormPassword::checkButtons()
{
    const SoftKeyType digits = committed < cDIGITS ? BUTTON_TEXT : BUTTON_TEXT_ALT;
    for (int i = 0; i < 3; ++i)
        setButtonText(i, &groupLabels[i], digits);
    const bool complete = committed == cDIGITS || (committed == 1 && pending != 0);
    setButtonText(4, locale.get(cMESSAGE_OK), complete ? BUTTON_TEXT : BUTTON_TEXT_ALT);
    setButtonText(3, locale.get(cMESSAGE_CLR));
}

// Writes the pending digit into the open place, first closing the current place when a tap moved
// to another key. With 5 pending in the first place, F1 closes it and puts 1 in the second. With
// both places closed nothing is written, so further taps leave the code as it is.
void FormPassword::updateChar(bool commitFirst)
{
    if (commitFirst && committed < cDIGITS)
        ++committed;
    if (committed < cDIGITS)
        chars[committed] = static_cast<char>('0' + pending);
    idleMs = 0;
    checkButtons();
}

// Group 0 starts at 1, group 1 at 4 and group 2 at 7. Taps on one key step round its three digits,
// as 4, 5, 6, 4; another key fixes the digit before it. Pending 0 means that no digit is open,
// which is why 0 cannot be entered.
void FormPassword::tap(int group)
{
    const int first = group * 3 + 1;
    if (pending >= first && pending < first + 3) {
        pending = static_cast<uint8_t>(pending == first + 2 ? first : pending + 1);
        updateChar(false);
        return;
    }
    const bool commitFirst = pending != 0;
    pending = static_cast<uint8_t>(first);
    updateChar(commitFirst);
}

void FormPassword::clear()
{
    chars[0] = chars[1] = ' ';
    pending = 0;
    committed = 0;
    idleMs = 0;
    checkButtons();
}

// Needs a complete code, since a blank place would count as -16. A tap after the second digit is
// fixed still changes pending, so then the stored character is read instead. First digit 4 with 7
// pending gives 47.
int FormPassword::enteredCode() const
{
    const int second = committed == cDIGITS ? chars[1] - '0' : pending;
    return (chars[0] - '0') * 10 + second;
}

void FormPassword::confirm()
{
    const bool complete = committed == cDIGITS || (committed == 1 && pending != 0);
    if (!complete)
        return;
    const char code = static_cast<char>(enteredCode());
    if (!config.isLocked()) {
        // The form stays open with its digits when the question is declined or setLocked() fails.
        if (askYesNo(locale.get(cMESSAGE_REALLY_APPLY), locale.get(cMESSAGE_LOCK)) ==
                1 &&
            config.setLocked(code, true))
            removeForm();
        return;
    }
    if (!config.setLocked(code, false)) {
        setStatusMessage(locale.get(cMESSAGE_WRONG), 2);
        clear();
        return;
    }
    if (askYesNo(locale.get(cMESSAGE_SAVE_CHANGES), nullptr) == 1) {
        if (allowSave) {
            saving = 1;
            setStatusMessage(locale.get(cMESSAGE_SAVING), 1);
        } else {
            removeForm();
        }
    } else {
        reloading = 1;
        setStatusMessage(locale.get(cMESSAGE_LOADING), 1);
    }
}

bool FormPassword::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
    case KEY_2:
    case KEY_3:
        if (!reloading && !saving)
            tap(key == KEY_1 ? 0 : key == KEY_2 ? 1 : 2);
        return true;
    case KEY_4:
        if (!reloading && !saving)
            clear();
        return true;
    case KEY_5:
    case KEY_ENTER:
        if (!reloading && !saving)
            confirm();
        return true;
    case KEY_ESC:
        if (!reloading && !saving)
            removeForm();
        return true;
    default:
        return false;
    }
}

// What the reload takes from the data folder, read on the file worker: the settings (read a
// second time when the first read holds none), the language and timer sound lists they name, and
// their model file.
struct FormPassword::Reread
{
    ConfigFileBytes first;
    ConfigFileBytes second;
    LanguageRead language;
    TimerAudioBytes timers;
    ModelFileBytes model;

    void read(const std::string& currentLanguage, const std::string& currentModelFile)
    {
        Config::readFile(&first, currentModelFile.c_str());
        const ConfigFileBytes* settings = &first;
        if (!first.holdsSettings) {
            Config::readFile(&second, currentModelFile.c_str());
            settings = &second;
        }
        language = readLanguage(settings->language.c_str(), currentLanguage.c_str());
        timers = TimerAudioBytes::readAll();
        Model::readFile(settings->modelFile.c_str(), false, &model);
    }
};

void FormPassword::reload(Reread& files)
{
    FormManager* manager = FormManager::instance(nullptr);
    const int first = config.load(files.first, files.language, files.timers);
    // The second set of bytes is tried just when the first fails; the message still reports the
    // first result.
    if (first != 0 && config.load(files.second, files.language, files.timers) != 0) {
        setStatusMessage(locale.get(first == cRESULT_OPEN_FAILED ? cMESSAGE_SD_CARD : cRESULT_MESSAGE_BASE + first), 3);
    } else {
        timerButtonState = 0;
        config.clearFlight();
        Form::disableLuaBackup();
        Model* loaded = new (std::nothrow) Model(config.getChannels());
        // A failed allocation counts as result 1, and deleting the null pointer below does
        // nothing. config.model is assigned only after a successful load.
        const int result = loaded ? loaded->load(files.model, config.getModelFile(), false) : 1;
        if (result != 0) {
            delete loaded;
            setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), 3);
        } else {
            if (loaded->controlDifferent != 0 && manager)
                manager->addForm(new FormViolatedInputs(), true);
            Model::startEditing();
            config.model = *loaded;
            config.model.bind();
            config.setRebindTX();
            config.model.checkRCSwitchStatus();
            FormManager::setReceiverDifferentTimeout(1000);
            config.model.finishEditing(false);
            delete loaded;
        }
    }
    // Reached after a failure as well: the menu is reset and all forms are asked to close
    // whichever way the reload ended.
    TResetMenu();
    if (manager)
        manager->closeAllRequested = true;
}

bool FormPassword::timerCallback()
{
    if (reloading) {
        // The files are read on the file worker, after every save asked before; the reload
        // runs once they came, the keys still held off meanwhile.
        if (reloading == 1) {
            // 2 marks the request as sent, so the ticks until the answer do not send it again. The
            // names are copied so that the worker reads its own strings and not config.
            reloading = 2;
            const std::string language = config.getLanguage();
            const std::string model = config.getModelFile();
            reread.ask(std::make_shared<Reread>(),
                       [language, model](Reread& files) { files.read(language, model); },
                       [this](Reread& files) {
                           reloading = 0;
                           reload(files);
                       });
        }
        return true;
    }
    if (saving) {
        saving = 0;
        Form::disableLuaBackup();
        // The save runs in the background, so the form can close without waiting for it.
        saveAllInBackground(nullptr);
        removeForm();
        return true;
    }
    // Phases 0 to 3 of six show the cursor bar, about 400 ms on and 200 ms off.
    blinkPhase = static_cast<uint8_t>((blinkPhase + 1) % 6);
    if (pending != 0) {
        idleMs = static_cast<int16_t>(idleMs + cTICK_MS);
        if (idleMs > cCOMMIT_MS) {
            pending = 0;
            idleMs = 0;
            // The digit already stands in chars, so fixing it means moving on one place; the check
            // keeps stray taps from raising committed past 2.
            if (committed < cDIGITS)
                ++committed;
            checkButtons();
        }
    } else {
        idleMs = 0;
    }
    return false;
}

int FormPassword::getTimeout()
{
    return cTICK_MS;
}

int64_t FormPassword::returnValue()
{
    return 0;
}

void FormPassword::printForm(DisplayAdapter* view)
{
    if (reloading || saving)
        return;
    if (!config.isLocked()) {
        printCentred(view, locale.get(cMESSAGE_PREVENT), 10);
        printCentred(view, locale.get(cMESSAGE_REMEMBER), 30);
    } else {
        printCentred(view, locale.get(cMESSAGE_WRONG), 10);
    }
    const int digitWidth = Font::getFontWidth(FONT_MAXI, static_cast<int>('0'));
    const int middle = view->getWidth() / 2;
    const char shown[3] = {chars[0], chars[1], '\0'};
    // The pair is centred by starting one digit width left of the middle; the bar below sits under
    // the place still open.
    view->string(middle - digitWidth, 70, shown, FONT_MAXI);
    if (committed < cDIGITS && blinkPhase <= 3) {
        setColor(view, CR_TEXT);
        view->filledRectangle(committed == 0 ? middle - digitWidth : middle, Font::getFontHeight(FONT_MAXI) + 68,
                              static_cast<unsigned>(digitWidth), 5);
    }
}
