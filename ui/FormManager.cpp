/*
 * Runs the screens as a stack of nested loops: addForm() pushes a screen and stays inside run()
 * until that screen goes, so the code that opened it resumes only afterwards. Each pass calls
 * tick(), which updates the model, hands key events to the top screen, fires the timers and
 * repaints when something shown may have changed. Closing is only requested during a tick, through
 * closeRequested or closeAllRequested; the loop deletes the screen once the tick is over, so its
 * handlers never run on a deleted object. Key state, timers and the fingerprint of the painted
 * view are shared by all nesting levels.
 */
#include "ui/FormManager.h"

#include "base/ButtonReads.h"
#include "base/FileWork.h"
#include "base/FirmwareTasks.h"
#include "base/HostClock.h"
#include "graphics/Display.h"
#include "graphics/Media.h"
#include "graphics/PictureLoader.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "model/ModelLimits.h"
#include "model/runtime/TransmitterVariant.h"
#include "ui/main/FormPower.h"
#include "settings/AudioItem.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "devices/DeviceLink.h"
#include "ui/Form.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/ViewState.h"
#include "viewers/TxHelp.h"

#include <algorithm>
#include <climits>

// Asks openPowerForm() for the power screen; cleared once that screen has closed.
bool powerFormBtnPressed = false;
// Held true while openPowerForm() has its screen open, so that the loop nested inside does not
// open a second one and a long menu press does not close everything.
bool powerFormDisabled = false;

FormManager* FormManager::pInstance = nullptr;

namespace {

constexpr uint32_t cPOWER_STATUS_SUPPLY = 0x04;
constexpr int cMESSAGE_RELEASE_BUTTON = 468;
constexpr int cMESSAGE_RECEIVER_ON = 684;
constexpr int cMESSAGE_LOADING = 337;
constexpr int cMESSAGE_SAVING = 346;
constexpr int cMESSAGE_FOLDER_NOT_ANSWERING = 591;
// A save that lands within this is not said; what is said is said again this often.
constexpr uint32_t cFILE_WORK_QUIET_MS = 300;
constexpr uint32_t cFILE_WORK_REPEAT_MS = 900;
// How long after a question closed by itself a fresh press is still taken as its answer.
constexpr int16_t cLATE_ANSWER_MS = 1000;

// Step-time accumulators stop at the top of their range instead of wrapping negative.
void accumulate(int16_t& timer, short dt)
{
    timer = static_cast<int16_t>(std::min<int>(timer + dt, SHRT_MAX));
}

// A screen with a soft key shown asks for an answer.
bool offersKeys(const Form& form)
{
    for (const SoftKey& key : form.buttons) {
        if (key.type != BUTTON_NONE)
            return true;
    }
    return false;
}

} // namespace

// The first call that brings a display creates the manager; until then a call with null returns
// null, so callers have to check. Afterwards the argument is ignored.
FormManager* FormManager::instance(Display* display)
{
    if (!pInstance && display)
        pInstance = new FormManager(display);
    return pInstance;
}

void FormManager::deleteInstance()
{
    delete pInstance;
    pInstance = nullptr;
}

// waitRelease starts true, so a key already held at startup does nothing until all keys have been
// let go.
FormManager::FormManager(Display* d)
    : lastReturnValue(0), adapter(d), headerTimer(0), headerPeriod(0), formTimer(0), formPeriod(0), redrawTimer(0),
      closeRequested(false), closeAllRequested(false), helpArmed(false), waitRelease(true), defaultPrevented(false),
      screenshotSwitchOn(true), inputsRead(false), backgroundDisabled(false), keyMask(0xFFFFFFFFu), helpTimeout(0),
      lateAnswerTime(0), display(d),
      header(nullptr), deviceLink(nullptr), lastTick(0), ticking(false), shownState(0),
      shownStateKnown(false), redrawCount(0), topShownTime(0), topAnswered(false), closedByTimer(false), state(0),
      button(KEY_NONE), count(0), counterHold(0), firstPressed(true)
{
    outputs.setSize(cOUTPUT_CHANNELS);
    resetReceiverChecks();
}

// Screens still on the stack are owned here and deleted; the header is not.
FormManager::~FormManager()
{
    for (Form* form : formVec)
        delete form;
    formVec.clear();
}

int FormManager::setHeader(Form* form)
{
    header = form;
    headerPeriod = form ? static_cast<int16_t>(form->getTimeout()) : 0;
    return 0;
}

Form* FormManager::getActiveForm()
{
    const unsigned int n = formVec.count();
    return n ? formVec[n - 1] : nullptr;
}

// Owns the screen once it is appended and returns 0 only after its loop has ended, so the caller
// must not touch the pointer then: the screen is normally deleted. 7 means no screen was given, 1
// that it could not be appended.
int FormManager::addForm(Form* form, bool waitForRelease)
{
    if (!form)
        return 7;
    formPeriod = static_cast<int16_t>(form->getTimeout());
    waitRelease = waitForRelease;
    lastReturnValue = 0;
    topShownTime = 0;
    topAnswered = false;
    // A late answer is kept from the screen below only; a new screen asks afresh.
    lateAnswerTime = 0;
    if (formVec.append(form) != 0)
        return 1;
    // The first focus is a focus change like any move: the screen's keys that follow the
    // focused row are right from the first frame on.
    Frame* frame = form->getComponent();
    if (frame && !frame->isFocused() && frame->setFocus(true) && frame->callback)
        frame->callback(frame->context, frame);
    run();
    return 0;
}

// Deletes the top screen and lets the one below take over; 4 when the stack is empty. The result
// is asked for before the delete, because the screen itself supplies it.
int FormManager::removeForm()
{
    const unsigned int n = formVec.count();
    if (n == 0)
        return 4;
    closeRequested = false;
    // The key that closed this screen may still be down; its repeats must not reach the screen
    // below.
    waitRelease = true;
    Form* form = formVec[n - 1];
    // A question left unanswered long enough to be read and then closed by its own timer.
    const bool unanswered = closedByTimer && !topAnswered && topShownTime >= cLATE_ANSWER_MS && offersKeys(*form);
    lateAnswerTime = unanswered ? cLATE_ANSWER_MS : 0;
    topShownTime = 0;
    topAnswered = false;
    lastReturnValue = form->returnValue();
    formVec.remove(static_cast<int>(n - 1));
    delete form;
    // There is one form period for the whole stack, so the uncovered screen's own has to be loaded
    // again.
    if (Form* top = getActiveForm())
        formPeriod = static_cast<int16_t>(top->getTimeout());
    return 0;
}

// Removes at most one screen per call, because every stacked screen has its own run() waiting on
// the call stack. With three screens the innermost loop removes the third and returns, the next
// removes the second, and the first screen's loop finds n = 1, clears closeAllRequested and
// carries on. If closeRequested is also set, even the last screen goes.
int FormManager::removeAllForms()
{
    waitRelease = true;
    topShownTime = 0;
    topAnswered = false;
    const unsigned int n = formVec.count();
    if (n <= 1 && !closeRequested) {
        closeAllRequested = false;
        return 0;
    }
    closeRequested = false;
    if (n == 0)
        return 0;
    Form* form = formVec[n - 1];
    formVec.remove(static_cast<int>(n - 1));
    delete form;
    if (formVec.count() == 1)
        formPeriod = static_cast<int16_t>(formVec[0]->getTimeout());
    return 0;
}

void FormManager::openPowerForm()
{
    const bool supply = shutDownWhenCharging() && (Config::getPowerStatus() & cPOWER_STATUS_SUPPLY) != 0;
    if (!(supply || powerFormBtnPressed) || powerFormDisabled)
        return;
    // addForm() blocks until the power screen closes, and its nested loop calls this method again;
    // the guard must therefore be up before the call.
    powerFormDisabled = true;
    short delay = 0;
    // One packet timer below 1000 is enough to show the receiver warning and give the power screen
    // its delay.
    if (packetTimeout1 < 1000 || packetTimeout2 < 1000 || packetTimeout900 < 1000) {
        Form::setStatusMessage(locale.get(cMESSAGE_RECEIVER_ON), 3);
        delay = 2000;
    }
    addForm(new FormPower(delay, supply), true);
    powerFormDisabled = false;
    powerFormBtnPressed = false;
}

// Both time marks use 0 for "not set", so a clock reading of 0 is stored as 1. Work that starts at
// 5000 ms is first said at 5300 and again from 6200. A folder that does not answer skips the 300
// ms wait, but not the 900 ms between repeats.
void FormManager::showFileWork()
{
    const FileWork::State state = FileWork::state();
    const uint32_t now = tickMilliseconds();
    if (state == FileWork::State::Idle) {
        fileWorkSince = 0;
        return;
    }
    if (fileWorkSince == 0) {
        fileWorkSince = now ? now : 1;
        fileWorkSaidAt = 0;
    }
    const bool noAnswer = state == FileWork::State::NotAnswering;
    if (!noAnswer && now - fileWorkSince < cFILE_WORK_QUIET_MS)
        return;
    if (fileWorkSaidAt != 0 && now - fileWorkSaidAt < cFILE_WORK_REPEAT_MS)
        return;
    fileWorkSaidAt = now ? now : 1;
    const int message = noAnswer                               ? cMESSAGE_FOLDER_NOT_ANSWERING
                        : state == FileWork::State::Loading ? cMESSAGE_LOADING
                                                            : cMESSAGE_SAVING;
    Form::setStatusMessage(locale.get(message), 1);
}

int FormManager::run()
{
    formTimer = 0;
    // A close may already be pending when the loop starts; such a screen is not painted.
    if (!closeRequested && !closeAllRequested)
        redraw();
    for (;;) {
        // This runs at every nesting level, so a pending task can execute while a handler of a
        // lower screen is still waiting inside addForm().
        FirmwareTasks::runPending();
        FileWork::collect();
        showFileWork();
        tick();
        if (closeAllRequested) {
            removeAllForms();
            // Still set: this loop's screen has been removed and the loop must end. Cleared: this
            // is the bottom screen, which stays and keeps running.
            if (closeAllRequested)
                return 0;
        }
        if (closeRequested) {
            removeForm();
            return 0;
        }
        openPowerForm();
        // While keyMask leaves out some key, the prompt to release it is given in every second
        // whose time stamp divides by 4.
        if ((keyMask & KEY_MASK_ALL) != KEY_MASK_ALL && Config::getTimestamp() % 4 == 0)
            Form::setStatusMessage(locale.get(cMESSAGE_RELEASE_BUTTON), 1);
        // The screen stays on the stack here; the destructor deletes whatever is left.
        if (Config::isTurningOff())
            return 0;
        sleepMilliseconds(20);
    }
}

// Does one step and tells whether a handler or the header asked for a repaint, not whether one
// took place.
bool FormManager::tick()
{
    // The applications' collection runs after this tick's keys and paints, while the loop sleeps.
    Lua::TickCollection collection;
    const uint32_t now = tickMilliseconds();
    // lastTick is shared with the nested loops: after a screen closes, the loop below measures
    // from the inner loop's last tick, not from the moment the screen was opened.
    const uint32_t elapsed = ticking ? now - lastTick : 0;
    ticking = true;
    lastTick = now;
    // Kept within 1 ... 200 ms: time moves on even when the clock has not, and a stall of 5 s
    // counts as 200 ms instead of rushing key repeats and timeouts.
    const short dt = elapsed == 0 ? 1 : (elapsed > 200 ? 200 : static_cast<short>(elapsed));

    Model* model = &config.model;
    checkReceiverBind(model, dt);
    checkScreenshot();
    checkDeviceCommand(model);

    closedByTimer = false;
    // Only the low byte of each handler's answer counts.
    uint8_t result = 0;
    int n = 0;
    // Without a screen the keys are still read, which keeps the hold state and the inactivity time
    // current, but sounds, model values, outputs and applications are not stepped.
    Form* form = getActiveForm();
    if (form) {
        config.checkSystemAlarms(dt);
        config.updateVolumes();
        model->updateEventSounds(dt);
        model->updateAlarmSounds(dt);
        model->updateVoiceOutput(dt);
        model->updateAudioPlayer(dt);
        model->checkSaveTelemetry(dt);
        model->checkTrims(dt);
        Lua::runStep(Lua::APP_LOOP, 0);

        VibrationReportType vibration = VIBRATION_ALLOW_ALL;
        Model::startEditing();
        AudioItem* sound = model->getActualTimerSound(&vibration);
        if (model->state == 3)
            model->state = 4;
        model->finishEditing(false);
        if (sound)
            playAudioItem(sound, vibration, false);

        Model::startEditing();
        model->updateValues();
        inputsRead = true;
        if (deviceLink)
            deviceLink->run(dt);
        model->updateOutputs(outputs, dt);
        model->finishEditing(false);

        if (Lua::isReloadRequest()) {
            // Cleared before the activity check, so a request made while Lua is inactive is
            // dropped rather than kept for later.
            Lua::clearReloadRequest();
            if (Lua::isActive()) {
                Form::disableLuaBackup();
                Form::enableLuaLoad(0);
            }
        }

        const ButtonCode key = buttonPressed(readButtonStates(), &n, dt);
        if (key != KEY_NONE) {
            defaultPrevented = false;
            config.resetInactivity();
            // A release is no answer: it can belong to a key pressed on the screen before.
            topAnswered = topAnswered || key != KEY_RELEASED;
            result |= static_cast<uint8_t>(deliverKey(form, key, n));
        }
    } else {
        const ButtonCode key = buttonPressed(readButtonStates(), &n, dt);
        if (key != KEY_NONE) {
            defaultPrevented = false;
            config.resetInactivity();
        }
    }

    // The header asks for a repaint at every tick; it is taken only when its view state cannot
    // tell whether anything it shows changed.
    uint8_t headerResult = 0;
    accumulate(headerTimer, dt);
    if (headerPeriod > 0 && headerTimer >= headerPeriod) {
        headerTimer = 0;
        if (header) {
            headerResult = static_cast<uint8_t>(header->timerCallback());
            headerPeriod = static_cast<int16_t>(header->getTimeout());
        }
    }

    accumulate(formTimer, dt);
    accumulate(topShownTime, dt);
    Form* top = getActiveForm();
    if (formPeriod > 0 && formTimer >= formPeriod && top) {
        // A close that a key already requested in this tick must not be credited to the timer,
        // since only a timer close opens the late-answer time in removeForm().
        const bool closing = closeRequested;
        result |= static_cast<uint8_t>(top->timerCallback());
        closedByTimer = !closing && closeRequested;
        formPeriod = static_cast<int16_t>(top->getTimeout());
        formTimer = 0;
    }
    if (top && top->getComponent())
        result |= static_cast<uint8_t>(top->getComponent()->isAnimating());

    accumulate(redrawTimer, dt);
    // A repaint is considered after 40 ms, or at once when asked for. With a close pending it is
    // skipped, as the top screen is about to go.
    if ((redrawTimer > 39 || result != 0 || headerResult != 0) && !closeRequested && !closeAllRequested) {
        // Handlers that asked for a repaint get it; the regular one only when something shown
        // may have changed.
        if (result != 0 || viewMayHaveChanged())
            redraw();
        redrawTimer = 0;
    }
    return (result | headerResult) != 0;
}

// Fingerprints what the display would show. Returns false, with value untouched, when the screen
// or the header cannot describe itself. Title and soft-key contents count by address: another
// pointer is a change, a text edited in place is not.
bool FormManager::viewState(uint64_t* value)
{
    ViewState state;
    Form* form = getActiveForm();
    // What every screen shows: the status line, the soft keys and the title; and the whole second
    // (clocks and blinking; so whatever a screen's fingerprint misses still shows within a second)
    // unless the screen and the header add what they read from the clock themselves.
    if ((form && !form->viewStateCoversTime()) || (header && !header->viewStateCoversTime()))
        state.add(Config::getTimestamp());
    state.add(messageTimeout);
    state.addText(statusMessage.c_str());
    // A picture that arrived from its loading thread is painted.
    state.add(PictureLoader::arrivals());
    if (form) {
        state.add(reinterpret_cast<uintptr_t>(form));
        state.add(reinterpret_cast<uintptr_t>(form->getTitle()));
        for (const SoftKey& key : form->buttons) {
            state.add(key.type);
            state.add(reinterpret_cast<uintptr_t>(key.content));
        }
        state.add(form->flags);
        if (!form->addViewState(state))
            return false;
    }
    if (header && !header->addViewState(state))
        return false;
    *value = state.value();
    return true;
}

// Errs towards painting: an unknown state, before or now, counts as changed.
bool FormManager::viewMayHaveChanged()
{
    if (!shownStateKnown)
        return true;
    uint64_t now = 0;
    if (!viewState(&now))
        return true;
    return now != shownState;
}

// Up and down are replayed as single steps: n = 3 calls the frame with counts 1, 2, 3 and then the
// screen with the same. Other keys go once through the default handling, the frame and the screen.
// preventDefault() called by the frame keeps the key from the screen and the menu logic; called by
// the screen, it stops only the menu logic.
bool FormManager::deliverKey(Form* form, ButtonCode key, int n)
{
    uint8_t result = 0;
    if (key == KEY_UP || key == KEY_DOWN) {
        for (int i = 1; i <= n; ++i) {
            if (Frame* frame = form->getComponent())
                result |= static_cast<uint8_t>(frame->buttonClicked(key, i));
        }
        if (!defaultPrevented) {
            for (int i = 1; i <= n; ++i)
                result |= static_cast<uint8_t>(form->buttonClicked(key, i));
        }
        return result != 0;
    }

    result |= static_cast<uint8_t>(form->buttonClickedDefault(key, n));
    if (Frame* frame = form->getComponent())
        result |= static_cast<uint8_t>(frame->buttonClicked(key, n));
    if (!defaultPrevented)
        result |= static_cast<uint8_t>(form->buttonClicked(key, n));
    if (!defaultPrevented) {
        // A short menu press opens the help on its release: count 1 arms it, and the release finds
        // it armed. A held key comes again with count 2, which disarms the help and closes all
        // screens above the first. In the language without help pages the release only disarms.
        if (!isChineseLanguage() && helpArmed && key == KEY_RELEASED) {
            TxHelp::RunHelp(form->getHelp());
            helpArmed = false;
        } else if (key == KEY_MENU && n == 1) {
            helpArmed = true;
        } else if (key == KEY_MENU && n > 1) {
            helpArmed = false;
            if (formVec.count() > 1 && !powerFormDisabled)
                closeAllRequested = true;
        } else {
            helpArmed = false;
        }
    }
    return result != 0;
}

// Turns the raw key bits into one event per call: a press with count 1, repeats with 2, 3 and so
// on, or KEY_RELEASED with count 0. For KEY_NONE the count is not written. It also keeps the hold
// time, so it has to be called in every tick.
ButtonCode FormManager::buttonPressed(unsigned int keys, int* n, short dt)
{
    keys &= keyMask;
    lateAnswerTime = static_cast<int16_t>(std::max(lateAnswerTime - dt, 0));
    if (keys == 0) {
        waitRelease = false;
        // Only a press that entered state is reported as released; one ignored from its start
        // through waitRelease ends without an event.
        const bool wasHeld = state != 0;
        state = 0;
        counterHold = 0;
        firstPressed = true;
        button = KEY_NONE;
        count = 0;
        helpTimeout = static_cast<int16_t>(std::min(helpTimeout + dt, 32000));
        if (wasHeld) {
            *n = 0;
            return KEY_RELEASED;
        }
        return KEY_NONE;
    }
    helpTimeout = 0;
    // A key newly pressed just after a question closed by itself was probably meant for that
    // question, so it is ignored until all keys are up.
    if (lateAnswerTime > 0 && (keys & ~state) != 0)
        waitRelease = true;
    if (waitRelease) {
        counterHold = 0;
        firstPressed = true;
        button = KEY_NONE;
        count = 0;
        return KEY_NONE;
    }
    if (keys != state) {
        // New keys win over held ones, and the lowest bit is taken: from 0x01 to 0x0D, fresh is
        // 0x0C and the button 0x04. When one of several held keys is let go, fresh is 0 and the
        // lowest key still down counts as a new press.
        const uint32_t fresh = keys & ~state;
        const uint32_t candidates = fresh ? fresh : keys;
        state = keys;
        firstPressed = true;
        button = static_cast<ButtonCode>(candidates & (~candidates + 1u));
        count = 1;
        *n = 1;
        return button;
    }
    // The first repeat comes after 800 ms, the next ones every 100 ms. The overshoot is carried
    // over: 815 leaves 15, so 85 ms more are needed. The limit of 80 keeps a late tick from
    // setting off repeats in a burst.
    if (firstPressed) {
        if (counterHold >= 800) {
            firstPressed = false;
            counterHold = static_cast<int16_t>(counterHold < 880 ? counterHold - 800 : 80);
            *n = ++count;
            return button;
        }
    } else if (counterHold >= 100) {
        counterHold = static_cast<int16_t>(counterHold < 180 ? counterHold - 100 : 80);
        *n = ++count;
        return button;
    }
    accumulate(counterHold, dt);
    return KEY_NONE;
}

// Stacks the title, the first row, the content and the soft keys below the header. With a title, a
// row of 20 and a content height of 150, the area is 32 + 20 + 150 + 25 = 227 high and the content
// starts 52 below its top.
void FormManager::redraw()
{
    if (Form* form = getActiveForm()) {
        // Returns before the clear, as the picture already on the display has to survive.
        if (form->flags & Form::FLAG_VIEW_KEPT)
            return;
    }
    adapter.clear();
    DisplayAdapter view(&adapter);
    if (header) {
        Form::setColor(&view, CR_TEXT);
        view.setDimensions(header->x, static_cast<short>(header->y), header->width, header->height);
        header->printForm(&view);
    }
    if (Form* form = getActiveForm()) {
        const int top = form->y + (header ? header->y + header->height : 0);
        const int titleHeight = form->getTitle() ? Form::TITLE_HEIGHT : 0;
        Row* firstRow = form->getFirstRow();
        const int rowHeight = firstRow ? firstRow->getHeight() : 0;
        const int areaHeight = titleHeight + rowHeight + form->height + Form::BUTTONS_HEIGHT;

        view.setDimensions(form->x, static_cast<short>(top), form->width, static_cast<unsigned short>(areaHeight));
        drawBackground(&view, form->getComponent());
        form->printTitle(&view);
        form->printButtons(&view);
        Form::setColor(&view, CR_TEXT);
        if (firstRow) {
            view.setDimensions(static_cast<short>(form->x + 5), static_cast<short>(top + titleHeight + 5),
                               static_cast<unsigned short>(std::max(form->width - 10, 0)),
                               static_cast<unsigned short>(rowHeight));
            firstRow->printComponent(&view, false);
        }
        view.setDimensions(form->x, static_cast<short>(top + titleHeight + rowHeight), form->width, form->height);
        // The frame and the screen paint through the same adapter, so a frame painted first leaves
        // its offset and scrolling in force for printForm(). With widgets on top the screen draws
        // first, on the unmoved area.
        DisplayAdapter content(&view);
        const bool onTop = (form->flags & Form::FLAG_WIDGETS_ON_TOP) != 0;
        if (!onTop)
            form->printComponent(&content);
        Form::setColor(&content, CR_TEXT);
        form->printForm(&content);
        if (onTop)
            form->printComponent(&content);
        // Back to the whole area, and last, so that the status line lies over everything else.
        view.setDimensions(form->x, static_cast<short>(top), form->width, static_cast<unsigned short>(areaHeight));
        Form::printStatusMessage(&view);
    }
    display->reDraw();
    ++redrawCount;
    // Taken after the paint: painting itself moves some screens' state (snapshots, refreshes).
    shownStateKnown = viewState(&shownState);
}

// Centres the model's picture, or, when it is taller than the view and there is a frame, slides it
// along with the rows.
void FormManager::drawBackground(DisplayAdapter* view, Frame* frame)
{
    if (backgroundDisabled)
        return;
    Model& model = config.model;
    if (model.backgroundImage.isEmpty() || !model.backgroundImageOn)
        return;
    Media::MediaImage* image = GetBgImage(model.backgroundImage);
    if (!image || !image->pixels)
        return;
    const int viewHeight = view->getHeight();
    const int viewWidth = view->getWidth();
    const int h = static_cast<int>(image->height);
    const int w = static_cast<int>(image->width);
    const int x = (viewWidth - w) / 2;
    int y;
    if (h > viewHeight && frame) {
        // The span is the scrolling distance over which the picture's hidden part passes by, and
        // at least one frame height, so a short list moves it only slightly. With a frame height
        // of 150, rows and padding of 250, a picture of 300 and a view of 200, the span is 300 -
        // 150 = 150; scrolled by 75, y is -(75 * 100) / 150 = -50.
        const int span = std::max(frame->getComponentsHeight() + 2 * frame->padding, 2 * frame->height) - frame->height;
        y = span > 0 ? -(frame->scrollShown * (h - viewHeight)) / span : 0;
    } else {
        y = (viewHeight - h) / 2;
    }
    // Limited to 0 ... 100 so that the opacity fits a byte: a transparency of 40 gives 255 - 102 =
    // 153.
    const int transparency = std::min<int>(std::max<int>(model.backgroundTransparency, 0), 100);
    const int opacity = 255 - (255 * transparency) / 100;
    view->bitmap(image->pixels, x, y, w, h, static_cast<unsigned char>(opacity), image->bpp);
}
