/*
 * Edits one timer of the model, chosen by its index. The constructor prepares the option texts,
 * buildMenu creates the widgets and setValues fills them from the timer; this order is needed
 * because each step uses the results of the one before. Afterwards a change in a widget reaches
 * valueChanged, which writes the values of all widgets back to the timer at once. Separately,
 * timerCallback keeps the timer's current time up to date in the text of the first button.
 */
#include "screens/sound/FormTimersEdit.h"

#include "base/Clock.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/AudioItem.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"
#include "ui/widgets/Timebox.h"

namespace {

constexpr int cMESSAGE_TITLE = 168;
constexpr int cMESSAGE_OK = 10;
constexpr int cHELP_TIMERS = 79;
constexpr int cLABEL_LENGTH = 15;
constexpr int cMESSAGE_ALL = 269;
constexpr int cMESSAGE_ONLY_DISPLAYED = 355;
// The positions in this and the other option lists are cast to and from the timer's enum values,
// so reordering a list changes what is stored.
constexpr int cTYPE_MESSAGES[] = {154, 169, 170};
constexpr int cREPORT_MESSAGES[] = {16, 178, 179, 180};
constexpr int cMESSAGE_VOICE = 180;
constexpr int cMESSAGE_UP = 368;
constexpr int cVIBRATION_MESSAGES[] = {712, 713, 714};
constexpr int cRESET_MESSAGES[] = {177, 176};

// A row of a label (column `labelWidth`, the rest for the widget) and a widget.
Row* labelled(int message, short labelWidth, FormComponent* widget)
{
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(message), FONT_NORMAL), labelWidth);
    row->addComponent(widget, -1);
    return row;
}

void appendTwoDigits(String& out, int value)
{
    // Adds to the end of the string and pads with a zero, so 7 becomes "07".
    out.int2string(value, 0, 2, '.', true);
}

} // namespace

FormTimersEdit::FormTimersEdit(Model* m, int i)
    : model(m), index(i), loading(true), labelBox(nullptr), initBox(nullptr), targetBox(nullptr), typeBox(nullptr),
      reportBox(nullptr), vibrationRow(nullptr), vibrationBox(nullptr), startSwitchBox(nullptr),
      resetSwitchBox(nullptr), resetTypeBox(nullptr), flightModeBox(nullptr), typeOptions{}, reportOptions{},
      vibrationOptions{}, resetOptions{}, flightModeOptions{}
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_TIMERS);
    // The button is given the address of the member string, which refreshTime later rewrites in
    // place.
    setButtonText(0, &timeText);
    setButtonText(4, locale.get(cMESSAGE_OK));
    for (int k = 0; k < 3; ++k) {
        typeOptions[k] = locale.get(cTYPE_MESSAGES[k]);
        vibrationOptions[k] = locale.get(cVIBRATION_MESSAGES[k]);
    }
    for (int k = 0; k < 4; ++k)
        reportOptions[k] = locale.get(cREPORT_MESSAGES[k]);
    // The fifth report choice has no single text of its own, so it is joined from two. It is a
    // member because the option array holds only a pointer to it.
    voiceUpText.assign(*locale.get(cMESSAGE_VOICE));
    voiceUpText.append(" (");
    voiceUpText.append(*locale.get(cMESSAGE_UP));
    voiceUpText.append(")");
    reportOptions[4] = &voiceUpText;
    for (int k = 0; k < 2; ++k)
        resetOptions[k] = locale.get(cRESET_MESSAGES[k]);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    setValues();
    rootFrame->setFocus(true, 0);
    rootFrame->disableAnimating();
    refreshTime();
    // Until here valueChanged returns at once, so filling the widgets cannot write half-loaded
    // values over the timer.
    loading = false;
}

FormTimersEdit::~FormTimersEdit() = default;

void FormTimersEdit::buildMenu()
{
    Frame* frame = rootFrame;
    labelBox = new Textbox(cLABEL_LENGTH, FONT_NORMAL);
    initBox = new Timebox(true, 0, FONT_NORMAL);
    targetBox = new Timebox(true, 0, FONT_NORMAL);
    typeBox = new Selectbox(typeOptions, 3, FONT_NORMAL, true);
    reportBox = new Selectbox(reportOptions, 5, FONT_NORMAL, true);
    vibrationBox = new Selectbox(vibrationOptions, 3, FONT_NORMAL, true);
    startSwitchBox = new Inputbox(nullptr, FONT_NORMAL);
    resetSwitchBox = new Inputbox(nullptr, FONT_NORMAL);
    resetTypeBox = new Selectbox(resetOptions, 2, FONT_NORMAL, true);
    // Both options are still null pointers at this point; setValues fills them in and sets the
    // real number of choices.
    flightModeBox = new Selectbox(flightModeOptions, 2, FONT_NORMAL, true);

    frame->addComponent(labelled(138, 120, labelBox));
    frame->addComponent(labelled(171, 150, initBox));
    frame->addComponent(labelled(172, 150, targetBox));
    frame->addComponent(labelled(173, 120, typeBox));
    frame->addComponent(labelled(174, 120, reportBox));
    // The row is kept in a member so that updateVibrationRow can hide it when the report choice
    // has no vibration. The tree icon in front is only decoration and is kept out of the focus
    // order.
    vibrationRow = new Row(3);
    auto* branch = new Buttonbox(&Images::TreeL);
    branch->disableFocus(true);
    vibrationRow->addComponent(branch, 40);
    vibrationRow->addComponent(new Label(*locale.get(630), false, 0, FONT_NORMAL), 120);
    vibrationRow->addComponent(vibrationBox, 150);
    frame->addComponent(vibrationRow);
    frame->addComponent(labelled(140, 150, startSwitchBox));
    frame->addComponent(labelled(611, 150, resetSwitchBox));
    frame->addComponent(labelled(175, 120, resetTypeBox));
    auto* modes = new Row(2);
    modes->addComponent(new Label(*locale.get(181), FONT_NORMAL), 170);
    modes->addComponent(flightModeBox, 140);
    frame->addComponent(modes);

    FormComponent* widgets[] = {labelBox, initBox, targetBox, typeBox, reportBox, vibrationBox,
                                startSwitchBox, resetSwitchBox, resetTypeBox, flightModeBox};
    // One handler is enough for all widgets, as it stores every value whichever one changed. A new
    // widget must be added to this list too, or its edits will not be stored by themselves.
    for (FormComponent* w : widgets)
        w->setCallback(valueChanged, this);
}

void FormTimersEdit::setValues()
{
    Model::startEditing();
    // Positions 0 and 1 are fixed choices and flight mode k sits at k + 2, so three flight modes
    // make five options. The array therefore needs two places more than cMAX_FLIGHT_MODES.
    flightModeOptions[0] = locale.get(cMESSAGE_ALL);
    flightModeOptions[1] = locale.get(cMESSAGE_ONLY_DISPLAYED);
    int modes = 0;
    for (; modes < cMAX_FLIGHT_MODES; ++modes) {
        FlightMode* fm = modes < model->flightModeCount ? model->getFlightMode(modes) : nullptr;
        if (!fm)
            break;
        // The option points at the label inside the model, not at a copy, so the flight mode must
        // outlive its use by the box.
        flightModeOptions[modes + 2] = &fm->label;
    }
    flightModeBox->setOptions(flightModeOptions, modes + 2);
    if (const Timer* timer = model->getTimer(index)) {
        labelBox->getValue()->assign(timer->label);
        initBox->setValue(timer->startTime);
        targetBox->setValue(timer->endTime);
        typeBox->setIndex(timer->getType());
        reportBox->setIndex(timer->getReportType());
        *startSwitchBox->selectedSwitch() = timer->startSwitch;
        *resetSwitchBox->selectedSwitch() = timer->resetSwitch;
        resetTypeBox->setIndex(timer->getResetType());
        vibrationBox->setIndex(timer->getVibrationType());
        // The timer keeps 0 for all flight modes, -1 for only displayed, and otherwise the id of a
        // flight mode. The id is not a position, so it has to be searched for: if the mode at
        // position 1 has id 7, a stored 7 selects option 3.
        if (timer->flightMode == 0) {
            flightModeBox->setIndex(0);
        } else if (timer->flightMode == -1) {
            flightModeBox->setIndex(1);
        } else {
            for (int k = 0; k < modes; ++k) {
                if (static_cast<int>(model->flightModes[k].id) == timer->flightMode) {
                    flightModeBox->setIndex(k + 2);
                    break;
                }
            }
        }
    }
    model->finishEditing(false);
    // This has to follow the filling of reportBox, whose selection decides whether the row is
    // shown.
    updateVibrationRow();
}

void FormTimersEdit::updateVibrationRow()
{
    // The row starts hidden and is shown only if the audio list for the chosen report type has at
    // least one item with vibration. A missing or empty list therefore leaves it hidden.
    vibrationRow->setVisible(false);
    const Vector<AudioItem>* list = config.getAudioTimerList(reportBox->selectedIndex());
    if (!list)
        return;
    for (const AudioItem& item : *list) {
        if (item.vib != 0) {
            vibrationRow->setVisible(true);
            return;
        }
    }
}

void FormTimersEdit::valueChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormTimersEdit*>(context);
    // Besides the loading phase, calls that come while no row has the focus are ignored.
    if (self->loading || self->rootFrame->getFocusIndex() < 0)
        return;
    Model* model = self->model;
    Model::startEditing();
    Timer* timer = model->getTimer(self->index);
    // The timer is looked up again by index on each call, and if it is gone the edit is still
    // closed, without reporting a change.
    if (!timer) {
        model->finishEditing(false);
        return;
    }
    const int choice = self->flightModeBox->selectedIndex();
    // This reverses the mapping in setValues: choice 3 stores the id of the mode at position 1.
    // The start value 0, all flight modes, also covers a missing selection and a position past the
    // current flight mode count.
    signed char flightMode = 0;
    if (choice == 1)
        flightMode = -1;
    else if (choice >= 2 && choice - 2 < model->flightModeCount)
        flightMode = static_cast<signed char>(model->flightModes[choice - 2].id);
    const int type = self->typeBox->selectedIndex();
    const int report = self->reportBox->selectedIndex();
    const int reset = self->resetTypeBox->selectedIndex();
    const int vibration = self->vibrationBox->selectedIndex();
    // A box without a selection returns a negative index, which is stored as 0, the first choice.
    timer->setValues(*self->labelBox->getValue(), self->initBox->getValue(), self->targetBox->getValue(),
                     static_cast<TimerType>(type < 0 ? 0 : type), static_cast<ReportType>(report < 0 ? 0 : report),
                     *self->startSwitchBox->selectedSwitch(), static_cast<ResetType>(reset < 0 ? 0 : reset),
                     static_cast<VibrationReportType>(vibration < 0 ? 0 : vibration), flightMode,
                     *self->resetSwitchBox->selectedSwitch());
    // Only the report type decides whether the vibration row is visible, so other senders need no
    // update.
    if (sender == self->reportBox)
        self->updateVibrationRow();
    model->finishEditing(true);
}

void FormTimersEdit::formatTime(String& out, const Timer& timer)
{
    RTC_t time{};
    timer.getTime(&time, -1);
    // Only minutes and seconds are put out, as in "03:07".
    out.clear();
    appendTwoDigits(out, time.min);
    out.append(':');
    appendTwoDigits(out, time.sec);
}

void FormTimersEdit::refreshTime()
{
    Model::startEditing();
    // If the timer no longer exists, the last text stays on the button.
    if (const Timer* timer = model->getTimer(index))
        formatTime(timeText, *timer);
    model->finishEditing(false);
}

bool FormTimersEdit::timerCallback()
{
    refreshTime();
    return true;
}

bool FormTimersEdit::buttonClicked(ButtonCode key, int)
{
    // Closing needs no save, because valueChanged has already stored each edit.
    if (key == KEY_5 || key == KEY_ESC) {
        removeForm();
        return true;
    }
    return false;
}
