/*
 * Edits the model's voice output: which timer is announced, how often and by which switches
 * telemetry is spoken, with links to two further screens. buildMenu() takes a snapshot of the
 * timers and creates the widgets, then setValues() loads the stored configuration into them. After
 * that a change goes the other way, through selectedIndexChanged() to writeAll(), or through
 * lapIndexChanged() to toggleLap(). The filling flag stops these callbacks while the form sets up
 * its own widgets. timerCallback() keeps the repeat counter on the first soft key up to date.
 */
#include "screens/sound/FormVoiceOutput.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "model/Timer.h"
#include "screens/sound/FormVoiceSensors.h"
#include "screens/sound/FormVoiceSingleOutput.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_NONE = 25;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_TELEMETRY = 45;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cMESSAGE_TIMER = 182;
constexpr int cMESSAGE_TITLE = 474;
constexpr int cMESSAGE_SENSORS = 475;
constexpr int cMESSAGE_PREVIOUS_LAP = 476;
constexpr int cMESSAGE_REPEAT_EVERY = 477;
constexpr int cMESSAGE_TRIGGER_SWITCH = 478;
constexpr int cMESSAGE_SINGLE = 667;
constexpr int cHELP_PAGE = 90;
// writeAll() narrows the time to an unsigned char, so this limit must not go above 255.
constexpr short cMAX_TIMEOUT = 120;
// Only the box's starting number; setValues() replaces it with the stored time.
constexpr short cDEFAULT_TIMEOUT = 30;

const Image* toggleImage(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

} // namespace

// setValues() needs the widgets and the timer list made by buildMenu(). The direct call to
// timerCallback() gives the soft key its text before the first timer tick.
FormVoiceOutput::FormVoiceOutput()
    : model(&config.model), timerBox(nullptr), timerSwitchBox(nullptr), lapRow(nullptr), lapButton(nullptr),
      timeoutBox(nullptr), repeatSwitchBox(nullptr), triggerSwitchBox(nullptr), filling(false), timerOptions{},
      timerIds{}, timerTypes{}, timerCount(0)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    // The key is given the address of counterText, which timerCallback() rewrites.
    setButtonText(0, &counterText);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    setValues();
    timerCallback();
}

FormVoiceOutput::~FormVoiceOutput() = default;

Form* FormVoiceOutput::instance(void*)
{
    return new FormVoiceOutput();
}

// The timer names, ids and types are copied once, here. The rest of the form works on these
// copies, so a list changed elsewhere appears only after another build.
void FormVoiceOutput::buildMenu()
{
    filling = true;
    // Slot 0 is the "none" choice with id 0, so timer i lives in slot i + 1 of all the arrays.
    timerNames[0].assign(*locale.get(cMESSAGE_NONE));
    timerIds[0] = 0;
    timerTypes[0] = TIMER_STANDARD;
    timerCount = 0;
    Model::startEditing();
    // Stops at the first empty place, so timers are expected without gaps. timerCount leaves out
    // the "none" slot: two timers give a count of 2 and use slots 0 to 2.
    for (int i = 0; i < cMAX_TIMERS; ++i) {
        const Timer* timer = model->getTimer(i);
        if (!timer)
            break;
        // A timer without a label of its own is listed under the standard name for its position.
        timerNames[i + 1].assign(timer->label.isEmpty() ? TIMER_NAMES[i] : timer->label.c_str());
        timerIds[i + 1] = timer->id;
        timerTypes[i + 1] = timer->getType();
        ++timerCount;
    }
    model->finishEditing(false);
    // Sets all cMAX_TIMERS + 1 pointers, used or not; the box is told to use only the first
    // timerCount + 1.
    for (int i = 0; i <= cMAX_TIMERS; ++i)
        timerOptions[i] = &timerNames[i];

    rootFrame->clearComponents();
    auto* timerRow = new Row(4);
    timerRow->addComponent(new Label(*locale.get(cMESSAGE_TIMER), FONT_BOLD), 75);
    timerBox = new Selectbox(timerOptions, timerCount + 1, FONT_NORMAL, false);
    timerBox->setCallback(&FormVoiceOutput::selectedIndexChanged, this);
    timerRow->addComponent(timerBox, 115);
    timerRow->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), FONT_NORMAL), 60);
    timerSwitchBox = new Inputbox(nullptr, FONT_NORMAL);
    timerSwitchBox->setCallback(&FormVoiceOutput::selectedIndexChanged, this);
    timerRow->addComponent(timerSwitchBox, -1);
    rootFrame->addComponent(timerRow);

    // Kept in a member because updateLapRow() hides and shows it as the chosen timer changes.
    lapRow = new Row(2);
    lapRow->addComponent(new Label(*locale.get(cMESSAGE_PREVIOUS_LAP), FONT_MINI), 270);
    lapButton = new Buttonbox(&Images::RejectSmall);
    lapButton->setCallback(&FormVoiceOutput::lapIndexChanged, this);
    lapRow->addComponent(lapButton, -1);
    rootFrame->addComponent(lapRow);

    rootFrame->addComponent(new Spacer(-1, 4));
    rootFrame->addComponent(new Label(*locale.get(cMESSAGE_TELEMETRY), FONT_BOLD));

    auto* repeatRow = new Row(4);
    repeatRow->addComponent(new Label(*locale.get(cMESSAGE_REPEAT_EVERY), FONT_NORMAL), 120);
    timeoutBox = new Intbox(0, cMAX_TIMEOUT, cDEFAULT_TIMEOUT, 1, 3, locale.get(cMESSAGE_SECONDS), FONT_NORMAL);
    timeoutBox->setCallback(&FormVoiceOutput::selectedIndexChanged, this);
    repeatRow->addComponent(timeoutBox, 50);
    repeatRow->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), true, 0, FONT_NORMAL), 80);
    repeatSwitchBox = new Inputbox(nullptr, FONT_NORMAL);
    repeatSwitchBox->setCallback(&FormVoiceOutput::selectedIndexChanged, this);
    repeatRow->addComponent(repeatSwitchBox, -1);
    rootFrame->addComponent(repeatRow);

    auto* triggerRow = new Row(2);
    triggerRow->addComponent(new Label(*locale.get(cMESSAGE_TRIGGER_SWITCH), FONT_NORMAL), 230);
    triggerSwitchBox = new Inputbox(nullptr, FONT_NORMAL);
    triggerSwitchBox->setCallback(&FormVoiceOutput::selectedIndexChanged, this);
    triggerRow->addComponent(triggerSwitchBox, -1);
    rootFrame->addComponent(triggerRow);

    rootFrame->addComponent(new Spacer(-1, 8));
    String sensors(*locale.get(cMESSAGE_SENSORS));
    sensors.append(" >>");
    // The links span the frame without its padding on both sides: a width of 320 with a padding of
    // 5 would leave 310.
    const short inner = static_cast<short>(rootFrame->width - 2 * rootFrame->padding);
    auto* sensorsLink = new LinkSmall(sensors, inner, FONT_NORMAL);
    sensorsLink->setCallback(&FormVoiceOutput::LinkClicked, this);
    rootFrame->addComponent(sensorsLink);
    rootFrame->addComponent(new Spacer(-1, 4));
    auto* singleLink = new LinkSmall(*locale.get(cMESSAGE_SINGLE), inner, FONT_NORMAL);
    singleLink->setCallback(&FormVoiceOutput::Link1Clicked, this);
    rootFrame->addComponent(singleLink);
    rootFrame->setFocus(true, 0);
    filling = false;
}

// Loads the stored configuration into the widgets, finding the timer's slot by its id, so the
// choice does not depend on the timer's position.
void FormVoiceOutput::setValues()
{
    filling = true;
    Model::startEditing();
    VoiceConfig* voice = model->getVoiceConfig();
    int shown = 0;
    for (int i = 1; i <= timerCount; ++i) {
        // Id 0 means that no timer is chosen, so it must not match a slot.
        if (voice->timerId != 0 && timerIds[i] == voice->timerId) {
            shown = i;
            break;
        }
    }
    // A timer that is gone is forgotten quietly: the model is not marked modified.
    if (shown == 0)
        voice->timerId = 0;
    timerBox->setIndex(shown);
    timerSwitchBox->item = voice->timerSwitch;
    lapButton->image = toggleImage(voice->timerPrevious != 0);
    timeoutBox->setValue(voice->timeout, true);
    repeatSwitchBox->item = voice->repeatSwitch;
    triggerSwitchBox->item = voice->triggerSwitch;
    model->finishEditing(false);
    // Has to follow setIndex(), as it reads the chosen slot back from the box.
    updateLapRow();
    filling = false;
}

// Shows the previous-lap option only for a lap timer. The range test comes first, so an index of
// -1 never reaches timerTypes. Focus is switched off along with visibility, so that the user
// cannot land on a hidden row.
void FormVoiceOutput::updateLapRow()
{
    const int shown = timerBox->selectedIndex();
    const bool laps = shown > 0 && shown <= timerCount && timerTypes[shown] == TIMER_LAPS;
    lapRow->setVisible(laps);
    lapRow->disableFocus(!laps);
}

// Stores every widget except the lap button, whose setting is written by toggleLap() alone.
void FormVoiceOutput::writeAll()
{
    const int shown = timerBox->selectedIndex();
    Model::startEditing();
    VoiceConfig* voice = model->getVoiceConfig();
    // The "none" slot and an index outside the list are both stored as id 0.
    voice->timerId = shown > 0 && shown <= timerCount ? timerIds[shown] : 0;
    voice->timerSwitch = timerSwitchBox->item;
    voice->timeout = static_cast<unsigned char>(timeoutBox->selectedValue());
    voice->repeatSwitch = repeatSwitchBox->item;
    voice->triggerSwitch = triggerSwitchBox->item;
    // The repeat counter starts again from 0 after a change, and the timerCallback() call below
    // brings the soft key up to date without waiting for the next tick.
    voice->repeatCounter = 0;
    model->finishEditing(true);
    updateLapRow();
    timerCallback();
}

// Flips the value held in the model, not the one pictured, then sets the image from the result.
// The repeat counter is left running.
void FormVoiceOutput::toggleLap()
{
    Model::startEditing();
    VoiceConfig* voice = model->getVoiceConfig();
    voice->timerPrevious = voice->timerPrevious ? 0 : 1;
    lapButton->image = toggleImage(voice->timerPrevious != 0);
    model->finishEditing(true);
}

// Shared by the timer, time and switch boxes; it need not know which one changed, because
// writeAll() stores them all.
void FormVoiceOutput::selectedIndexChanged(void* context, FormComponent*)
{
    auto* form = static_cast<FormVoiceOutput*>(context);
    if (!form->filling)
        form->writeAll();
}

void FormVoiceOutput::lapIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormVoiceOutput*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    // Ignores calls made during set-up or without a press; clearing the flag afterwards keeps one
    // press from toggling twice.
    if (form->filling || !button->selected)
        return;
    button->selected = false;
    form->toggleLap();
}

// Takes over the new screen: the manager keeps it if addForm() returns 0, and otherwise it is
// deleted here, so callers must not use it afterwards.
void FormVoiceOutput::openScreen(Form* screen)
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager || manager->addForm(screen, true) != 0)
        delete screen;
}

void FormVoiceOutput::LinkClicked(void* context, FormComponent*)
{
    auto* form = static_cast<FormVoiceOutput*>(context);
    form->openScreen(new FormVoiceSensors(form->model));
}

void FormVoiceOutput::Link1Clicked(void* context, FormComponent*)
{
    auto* form = static_cast<FormVoiceOutput*>(context);
    form->openScreen(new FormVoiceSingleOutput(form->model));
}

// Besides the timer, the constructor and writeAll() call this too. The counter is divided by 1000
// and cut, not rounded, so 12999 shows as 12.
bool FormVoiceOutput::timerCallback()
{
    Model::startEditing();
    const int counter = model->getVoiceConfig()->repeatCounter;
    model->finishEditing(false);
    counterText.clear();
    counterText.int2string(counter / 1000, 0, 3);
    return true;
}

// Either key closes the form and nothing is saved here, as each change has already been written.
// Other keys are reported as not handled.
bool FormVoiceOutput::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}

void FormVoiceOutput::printForm(DisplayAdapter*) {}
