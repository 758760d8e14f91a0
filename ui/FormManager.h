#pragma once

#include "base/Vector.h"
#include "graphics/DisplayAdapter.h"
#include "ui/ButtonCode.h"

#include <cstdint>

class DeviceLink;
class Display;
class Form;
class Frame;
class Model;

// The power key asked for the power-off screen.
extern bool powerFormBtnPressed;
// A dialog or the start-up runs: no power-off screen, receiver or device question opens on top.
extern bool powerFormDisabled;
// The power-off screen asked the RC switch to power the model off.
extern bool powerFormRequest;

// Owns the stack of screens and runs the firmware's step: the time, the model's and the system's
// periodic work, one key event, the due timers and the repaint.
class FormManager
{
public:
    // The manager; the first call with a display creates it, null only returns it.
    static FormManager* instance(Display* display);
    // Deletes the manager and every screen still open (the end of a run, and between tests).
    static void deleteInstance();

    int setHeader(Form* form);
    Form* getHeader() const { return header; }
    // Opens a screen and returns when it has closed: 0, 7 for no screen, 1 when the stack is full.
    int addForm(Form* form, bool waitForRelease);
    int removeForm();
    int removeAllForms();
    int run();
    // One step; true when a handler asked for a repaint.
    bool tick();
    ButtonCode buttonPressed(unsigned int keys, int* count, short dt);
    void redraw();
    // Repaints since the manager was made (the skipped regular repaints are not counted).
    unsigned getRedrawCount() const { return redrawCount; }
    void drawBackground(DisplayAdapter* view, Frame* frame);

    void checkReceiverBind(Model* model, short dt);
    void checkScreenshot();
    void checkDeviceCommand(Model* model);
    // On (the default), the device command check skips the steps in which no confirmation
    // request can have appeared; off, it looks in every step.
    static void setQuietDeviceChecks(bool on);
    static void setReceiverDifferentTimeout(short ms);
    // The receiver checks' counters back to their start (a new run).
    static void resetReceiverChecks();

    // The screen on top, or null.
    Form* getActiveForm();
    int getFormsCount() const { return static_cast<int>(formVec.count()); }
    Display* getDisplay() const { return display; }
    // Installs the device link the step runs (not owned); null runs none.
    void setDeviceLink(DeviceLink* link) { deviceLink = link; }

    int64_t lastReturnValue;
    DisplayAdapter adapter;
    int16_t headerTimer;
    int16_t headerPeriod;
    int16_t formTimer;
    int16_t formPeriod;
    int16_t redrawTimer;
    bool closeRequested;
    bool closeAllRequested;
    bool helpArmed;
    bool waitRelease;
    bool defaultPrevented;
    bool screenshotSwitchOn;
    // Set once the step has read the controls: before, a switch reads as off.
    bool inputsRead;
    bool backgroundDisabled;
    uint32_t keyMask;
    // Milliseconds since the last key press, at most 32000.
    int16_t helpTimeout;
    // Milliseconds in which a fresh press is the late answer to a question that its own timer
    // closed unanswered: it is ignored until all keys are up, unless another screen opens.
    int16_t lateAnswerTime;

private:
    explicit FormManager(Display* display);
    ~FormManager();
    FormManager(const FormManager&) = delete;
    FormManager& operator=(const FormManager&) = delete;

    bool deliverKey(Form* form, ButtonCode key, int count);
    // The fingerprint of what a repaint would show now; false when a screen cannot tell.
    bool viewState(uint64_t* value);
    // Whether the regular repaint may show something new.
    bool viewMayHaveChanged();
    void openPowerForm();
    // Says on the status line while the file worker saves or loads, and when the folder does not
    // answer.
    void showFileWork();

    static FormManager* pInstance;

    Display* display;
    Form* header;
    Vector<Form*> formVec;
    DeviceLink* deviceLink;
    // The step's transform output: sized once, so the step never allocates for it.
    Vector<short> outputs;
    uint32_t lastTick;
    bool ticking;
    // The fingerprint after the last repaint and whether it was known.
    uint64_t shownState;
    bool shownStateKnown;
    unsigned redrawCount;
    // How long the top screen has been on top (ms, saturating) and whether a key reached it.
    int16_t topShownTime;
    bool topAnswered;
    // The top screen's timer closed it in this step (it was not closed on a key).
    bool closedByTimer;

    uint32_t state;
    ButtonCode button;
    int count;
    int16_t counterHold;
    bool firstPressed;
    // When the file worker was first seen busy (0: idle) and when that was last said.
    uint32_t fileWorkSince = 0;
    uint32_t fileWorkSaidAt = 0;
};
