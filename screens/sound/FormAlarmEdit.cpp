/*
 * Edits one alarm through a column of widgets. buildMenu creates them from the stored alarm, and
 * their callbacks write changes back at once; checkValue then fits the threshold box to the chosen
 * sensor, while the timer refreshes the live value line and the buttons. The methods look the
 * alarm up anew by its index inside an editing bracket and cope with it being gone. The loading
 * flag is shared by the code that fills widgets and the callbacks, so that filling a box is not
 * mistaken for input.
 */
#include "screens/sound/FormAlarmEdit.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/telemetry/TelemetryLists.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/TelemetrySelectBox.h"

#include <cstring>

const char* const strConditionAlarm[2] = {"X <= ", "X > "};

namespace {

enum : int {
    MSG_OFF = 7,
    MSG_OK = 10,
    MSG_VOLT = 34,
    MSG_ENABLED = 242,
    MSG_VOLTAGE_RX = 258,
    MSG_CONDITION = 358,
    MSG_APPLY = 360,
    MSG_SENSOR = 370,
    MSG_FILE = 373,
    MSG_REPEAT = 374,
    MSG_THROTTLE_IDLE = 404,
    MSG_ALARM = 432,
    MSG_SWITCH = 472,
    MSG_VOICE = 486,
    MSG_VIBRATION = 630,
    MSG_FIRST_PATTERN = 631,
    MSG_PREFLIGHT = 664,
};

constexpr int cHELP_PAGE = 6;
constexpr int cTHRESHOLD_LIMIT = 999000;
constexpr unsigned char cRECEIVER_DECIMALS = 2;
// The threshold is kept as a whole number with separate decimals: with two decimals, a step of 10
// moves it by 0.10.
constexpr int cRECEIVER_STEP = 10;
constexpr unsigned char cMAX_DECIMALS = 10;
constexpr unsigned char cNO_AGE = 255;
constexpr unsigned char cMAX_REPEAT = 3;
constexpr int cSERVO_TELEMETRY_ID = 14;

// Frame children.
enum : int {
    CHILD_GAP = 2,
    CHILD_VALUE = 4,
    CHILD_SWITCH = 6,
    CHILD_REPEAT = 7,
    CHILD_PREFLIGHT = 10,
    CHILD_LAST = 11,
};

int kindOf(const AlarmSound& alarm)
{
    return alarm.mode & AlarmSound::KIND_MASK;
}

// The two sensor kinds count as one, so an alarm stored under one of them still finds its entry
// when the list carries the other.
bool sameKind(int a, int b)
{
    const auto sensor = [](int k) { return k == DISPLAYED_TELEMETRY || k == DISPLAYED_BUILT_IN; };
    return a == b || (sensor(a) && sensor(b));
}

// Parameter numbers start at 1 while the array starts at 0, so param 1 is oxnParams[0]. An entry
// whose device or pin is 0 counts as absent and gives null. The result points into the model, so
// it is used inside the editing bracket.
const OXNParam* servoParam(Model* model, unsigned int id, unsigned char param)
{
    if (id != cSERVO_TELEMETRY_ID || param < 1 || param > cMAX_OXN_PARAMS)
        return nullptr;
    const OXNParam& p = model->oxnParams[param - 1];
    return p.deviceId != 0 && p.pin != 0 ? &p : nullptr;
}

} // namespace

void appendVelaboxField(String& text, const char* field, size_t size, bool plain)
{
    // The buffer starts zeroed and at most 15 bytes are copied, so the copy is terminated even
    // when the field is not: a full field of 5 characters ends at copy[5].
    char copy[16] = {};
    std::memcpy(copy, field, size < sizeof copy ? size : sizeof copy - 1);
    appendStringFromVelabox(text, copy, plain);
}

FormAlarmEdit::FormAlarmEdit(int i)
    : model(&config.model), index(i), receiver(false), loading(false), conditionOptions{&conditionTexts[0], &conditionTexts[1]},
      sensorBox(nullptr), activeButton(nullptr), conditionBox(nullptr), thresholdBox(nullptr), valueLine(nullptr),
      fileBox(nullptr), switchBox(nullptr), repeatTimes(nullptr), repeatButton(nullptr), voiceButton(nullptr),
      throttleButton(nullptr), preflightButton(nullptr), vibrationBox(nullptr)
{
    setTitle(locale.get(MSG_ALARM));
    setHelp(cHELP_PAGE);
    conditionTexts[0].assign(strConditionAlarm[0]);
    conditionTexts[1].assign(strConditionAlarm[1]);
    for (int k = 0; k < cVIBRATION_OPTIONS; ++k) {
        // Option 0 is "off" and the patterns follow in message order: k = 1 takes message 631, k =
        // 8 takes 638. The key equals the position, so it can be stored as the alarm's vibration
        // number directly.
        vibrationOptions[k] = locale.get(k == 0 ? MSG_OFF : MSG_FIRST_PATTERN + k - 1);
        vibrationKeys[k] = static_cast<short>(k);
    }
    // The chooser list takes its own bracket.
    appendTelemetry(model, sensorTexts, sensorEntries, LIST_EMPTY | LIST_SENSORS | LIST_SERVO_TELEMETRY);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    rootFrame->setCallback([](void* form, FormComponent*) { static_cast<FormAlarmEdit*>(form)->checkButtons(); },
                           this);
    buildMenu();
    checkButtons();
}

FormAlarmEdit::~FormAlarmEdit()
{
    // The boxes borrow the texts.
    delete rootFrame;
    // Cleared so that nothing running later in the destruction can reach the deleted frame.
    rootFrame = nullptr;
    for (String* text : sensorTexts)
        delete text;
}

void FormAlarmEdit::setButtonImage(Buttonbox* button, bool on)
{
    button->image = on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

// Creates the rows in the fixed order that the child numbers above rely on. The bracket stays open
// throughout, because the widgets are filled from the alarm's own fields.
void FormAlarmEdit::buildMenu()
{
    Frame* frame = rootFrame;
    frame->clearComponents();
    loading = true;
    Model::startEditing();
    AlarmSound* alarm = model->getAlarm(index);
    // Without an alarm the frame stays empty and the box pointers keep the null given by the
    // constructor, which checkValue, updateValue and checkButtons test for.
    if (!alarm) {
        model->finishEditing(false);
        loading = false;
        return;
    }
    receiver = alarm->isReceiverAlarm();
    const int kind = kindOf(*alarm);

    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(MSG_SENSOR), FONT_BOLD), 100);
    sensorBox = nullptr;
    if (receiver) {
        row->addComponent(new Label(*locale.get(MSG_VOLTAGE_RX), true, 10, FONT_BOLD), 210);
    } else {
        sensorBox = new TelemetrySelectBox(sensorEntries, sensorTexts, FONT_BOLD, false);
        // Position 0 is also what shows when no entry matches the alarm's sensor id, parameter and
        // kind.
        int found = 0;
        for (unsigned int k = 0; k < sensorEntries.count(); ++k) {
            const TimerTelemList& e = sensorEntries[k];
            if (static_cast<unsigned int>(e.itemId) == alarm->sensorId && e.param == alarm->param &&
                sameKind(e.getType(), kind)) {
                found = static_cast<int>(k);
                break;
            }
        }
        sensorBox->setIndex(found);
        sensorBox->setCallback(selectedIndexChanged, this);
        row->addComponent(sensorBox, 210);
    }
    frame->addComponent(row);

    // The on/off buttons made here share enabledChanged, which tells them apart by comparing
    // pointers; that is why the button is returned and has to be kept in its member.
    const auto onOffRow = [&](int message, bool on, short labelWidth) {
        auto* r = new Row(2);
        r->addComponent(new Label(*locale.get(message), FONT_NORMAL), labelWidth);
        auto* button = new Buttonbox(on ? &Images::ConfirmSmall : &Images::RejectSmall);
        button->setCallback(enabledChanged, this);
        r->addComponent(button, 40);
        frame->addComponent(r);
        return button;
    };
    activeButton = onOffRow(MSG_ENABLED, alarm->flags & AlarmSound::FLAG_ACTIVE, 270);
    frame->addComponent(new Spacer(static_cast<short>(width - 10), 8));

    row = new Row(3);
    row->addComponent(new Label(*locale.get(MSG_CONDITION), FONT_NORMAL), 140);
    conditionBox = new Selectbox(conditionOptions, 2, FONT_NORMAL, false);
    if (receiver) {
        // A receiver alarm has a fixed form: two decimals and the "X <=" condition. Its condition
        // box is hidden but still exists at index 0, so selectedIndexChanged can read it as usual
        // and leaves the "greater" bit clear.
        alarm->decimals = cRECEIVER_DECIMALS;
        conditionBox->setIndex(0);
        conditionBox->setVisible(false);
        conditionBox->disableFocus(true);
    } else {
        conditionBox->setIndex((alarm->mode & AlarmSound::MODE_GREATER) ? 1 : 0);
    }
    conditionBox->setCallback(selectedIndexChanged, this);
    row->addComponent(conditionBox, 70);
    // Decimals and unit are not known to the box yet; checkValue sets them below, once the sensor
    // box has its selection.
    thresholdBox = new Intbox32(-cTHRESHOLD_LIMIT, cTHRESHOLD_LIMIT, alarm->value, 1, 0, nullptr, FONT_NORMAL);
    thresholdBox->setCallback(selectedIndexChanged, this);
    row->addComponent(thresholdBox, 100);
    frame->addComponent(row);

    valueLine = new Label("", true, 10, FONT_MINI);
    frame->addComponent(valueLine);

    files.prepare();
    files.keep(alarm->file);
    row = new Row(2);
    row->addComponent(new Label(*locale.get(MSG_FILE), FONT_NORMAL), 100);
    fileBox = files.newBox(alarm->file, FONT_NORMAL);
    fileBox->setCallback(selectedIndexChanged, this);
    row->addComponent(fileBox, 200);
    frame->addComponent(row);

    row = new Row(2);
    row->addComponent(new Label(*locale.get(MSG_SWITCH), FONT_NORMAL), 240);
    switchBox = new Inputbox(&alarm->trigger, FONT_NORMAL);
    switchBox->setCallback(selectedIndexChanged, this);
    row->addComponent(switchBox, 60);
    frame->addComponent(row);

    // The repeat field holds 0 for off, 1 for on and 2 for on with the "3x" mark, so the button
    // image depends on nonzero and the label on exactly 2.
    const int repeat = (alarm->mode & AlarmSound::REPEAT_MASK) >> AlarmSound::REPEAT_SHIFT;
    row = new Row(3);
    row->addComponent(new Label(*locale.get(MSG_REPEAT), FONT_NORMAL), 250);
    repeatTimes = new Label("3x", FONT_BOLD);
    repeatTimes->setDimensions(20, 18, 0);
    repeatTimes->setVisible(repeat == 2);
    row->addComponent(repeatTimes, 20);
    repeatButton = new Buttonbox(repeat != 0 ? &Images::ConfirmSmall : &Images::RejectSmall);
    repeatButton->setCallback(alrmRepeatChanged, this);
    row->addComponent(repeatButton, 40);
    frame->addComponent(row);

    voiceButton = onOffRow(MSG_VOICE, alarm->flags & AlarmSound::FLAG_VOICE, 270);
    throttleButton = onOffRow(MSG_THROTTLE_IDLE, alarm->mode & AlarmSound::MODE_THROTTLE_IDLE, 270);
    preflightButton = onOffRow(MSG_PREFLIGHT, alarm->flags & AlarmSound::FLAG_PREFLIGHT, 270);

    row = new Row(2);
    row->addComponent(new Label(*locale.get(MSG_VIBRATION), FONT_NORMAL), 160);
    vibrationBox = new KeyValueSelectbox(vibrationOptions, vibrationKeys, cVIBRATION_OPTIONS, FONT_NORMAL);
    vibrationBox->setValue(static_cast<short>(alarm->vibration));
    vibrationBox->setCallback(selectedIndexChanged, this);
    row->addComponent(vibrationBox, 140);
    frame->addComponent(row);

    // checkValue relies on the bracket that is still open here, and loading is still set while it
    // may change the threshold. updateValue notices the open bracket and leaves it open.
    updateVisibility((alarm->flags & AlarmSound::FLAG_ACTIVE) != 0);
    checkValue();
    updateValue();
    model->finishEditing(false);
    loading = false;
    frame->setFocus(true, 0);
    frame->disableAnimating();
}

void FormAlarmEdit::updateVisibility(bool active)
{
    // Starting at the spacer leaves the sensor row and the enabled button visible on a disabled
    // alarm, so it can be switched on again.
    for (int child = CHILD_GAP; child <= CHILD_LAST; ++child) {
        bool shown = active;
        if (receiver && (child == CHILD_SWITCH || child == CHILD_REPEAT || child == CHILD_PREFLIGHT || child == CHILD_VALUE))
            shown = false;
        if (FormComponent* component = rootFrame->getComponent(child))
            component->setVisible(shown);
    }
}

TimerTelemList FormAlarmEdit::chosenSensor() const
{
    // A receiver alarm has no sensor box; the -1 then leads to the empty entry, just as an index
    // outside the list does.
    const int k = sensorBox ? sensorBox->selectedIndex() : -1;
    if (k < 0 || k >= static_cast<int>(sensorEntries.count()))
        return TimerTelemList(DISPLAYED_EMPTY, 0, 0);
    return sensorEntries[static_cast<unsigned int>(k)];
}

// Takes decimals from the alarm but the unit from the chosen sensor, so the caller must have
// stored a new sensor's decimals first. It opens no bracket of its own and expects one to be open.
void FormAlarmEdit::checkValue()
{
    AlarmSound* alarm = model->getAlarm(index);
    if (!alarm || !thresholdBox)
        return;
    // buildMenu calls this with loading set and selectedIndexChanged with it clear, so the earlier
    // state is restored at the end rather than simply cleared. In between it keeps setValue from
    // storing through the callback.
    const bool wasLoading = loading;
    loading = true;
    thresholdBox->decimals = static_cast<int8_t>(alarm->decimals < cMAX_DECIMALS ? alarm->decimals : cMAX_DECIMALS);
    thresholdBox->step = 1;
    if (receiver) {
        thresholdBox->step = cRECEIVER_STEP;
        thresholdBox->setToAppend(locale.get(MSG_VOLT)->c_str());
    } else {
        const TimerTelemList entry = chosenSensor();
        String unit;
        // Id and parameter both 0 name no sensor, so there is nothing to look up and the unit
        // stays empty.
        if (entry.getType() == DISPLAYED_TELEMETRY && (entry.itemId != 0 || entry.param != 0)) {
            if (const Telemetry* item = model->getTelemetryByIdPtr(static_cast<unsigned int>(entry.itemId), entry.param, nullptr))
                appendVelaboxField(unit, item->unit, sizeof item->unit, false);
        } else if (entry.getType() == DISPLAYED_BUILT_IN) {
            if (const OXNParam* p = servoParam(model, static_cast<unsigned int>(entry.itemId), entry.param))
                appendVelaboxField(unit, p->unit, sizeof p->unit, true);
        } else {
            thresholdBox->setValue(0, true);
        }
        // The cast picks the overload for a String pointer; a bare null would not say which one is
        // meant.
        if (unit.isEmpty())
            thresholdBox->setToAppend(static_cast<String*>(nullptr));
        else
            thresholdBox->setToAppend(unit.c_str());
    }
    loading = wasLoading;
}

// Puts the line together as reading, " /", converted reading, then the converted threshold in
// brackets. The conversions work on copies, so neither the model's telemetry nor the alarm is
// altered.
void FormAlarmEdit::composeValue(Model* model, const AlarmSound& alarm, String& out)
{
    out.clear();
    const Telemetry item = model->getTelemetryById(alarm.sensorId, alarm.param);
    // A lookup without a match shows itself by id and parameter both being 0.
    if (item.id == 0 && item.param == 0) {
        out.append("N/A");
        return;
    }
    if (item.age == cNO_AGE) {
        out.append("-");
        return;
    }
    const bool plain = (item.flags & Telemetry::FLAG_BUILT_IN) != 0;
    out.int2string(item.value, item.decimals);
    appendVelaboxField(out, item.unit, sizeof item.unit, plain);
    // With unit index 0 the line ends after the plain reading, and the threshold is not repeated.
    if (item.unitIndex == 0)
        return;
    Telemetry shown = item;
    ConvertTelemValues(&shown);
    out.append(" /");
    out.int2string(shown.value, shown.decimals, 6);
    appendVelaboxField(out, shown.unit, sizeof shown.unit, plain);
    out.append("   (");
    // Starting from a copy of the reading gives the threshold the same unit and unit choice, so
    // both numbers in the line are converted alike; only value and decimals come from the alarm.
    Telemetry threshold = item;
    threshold.value = alarm.value;
    threshold.decimals = alarm.decimals;
    ConvertTelemValues(&threshold);
    out.int2string(threshold.value, threshold.decimals);
    appendVelaboxField(out, threshold.unit, sizeof threshold.unit, plain);
    out.append(")");
}

void FormAlarmEdit::updateValue()
{
    if (!valueLine)
        return;
    // This runs inside buildMenu's bracket as well as from the timer, where none was opened by the
    // form. Only a bracket opened here may be closed here, or buildMenu would go on without its
    // own.
    const bool opened = Model::startEditingIf();
    if (const AlarmSound* alarm = model->getAlarm(index))
        composeValue(model, *alarm, valueText);
    if (opened)
        model->finishEditing(false);
    valueLine->setLabel(valueText);
}

// One callback for the sensor, condition, threshold, file, switch and vibration boxes. It stores
// them all whichever changed, which works because the boxes hold the alarm's complete state once
// buildMenu has finished.
void FormAlarmEdit::selectedIndexChanged(void* context, FormComponent*)
{
    auto* form = static_cast<FormAlarmEdit*>(context);
    if (form->loading)
        return;
    Model* model = form->model;
    Model::startEditing();
    AlarmSound* alarm = model->getAlarm(form->index);
    if (!alarm) {
        model->finishEditing(false);
        return;
    }
    if (form->sensorBox) {
        const TimerTelemList entry = form->chosenSensor();
        // Decimals are taken over only when the sensor really changes; a change in another box
        // leaves the alarm's stored decimals alone.
        if (static_cast<unsigned int>(entry.itemId) != alarm->sensorId || entry.param != alarm->param) {
            alarm->sensorId = static_cast<unsigned int>(entry.itemId);
            alarm->param = entry.param;
            // Only the kind bits are replaced, since the same byte also carries the condition,
            // repeat and throttle bits.
            alarm->mode = static_cast<unsigned char>((alarm->mode & ~AlarmSound::KIND_MASK) |
                                                     (entry.getType() & AlarmSound::KIND_MASK));
            if (entry.getType() == DISPLAYED_TELEMETRY) {
                if (const Telemetry* item = model->getTelemetryByIdPtr(alarm->sensorId, alarm->param, nullptr))
                    alarm->decimals = item->decimals;
            } else if (entry.getType() == DISPLAYED_BUILT_IN) {
                if (const OXNParam* p = servoParam(model, alarm->sensorId, alarm->param))
                    alarm->decimals = p->decimals;
            }
        }
    }
    if (form->conditionBox->selectedIndex() == 1)
        alarm->mode |= AlarmSound::MODE_GREATER;
    else
        alarm->mode &= static_cast<unsigned char>(~AlarmSound::MODE_GREATER);
    alarm->value = form->thresholdBox->selectedValue();
    alarm->trigger = *form->switchBox->selectedSwitch();
    SoundFileChoice::storeChosen(form->fileBox, alarm->file);
    const short vibration = form->vibrationBox->selectedValue();
    // A selection outside 0 to 8 is stored as 0, which is "off".
    alarm->vibration = static_cast<unsigned char>(vibration >= 0 && vibration < cVIBRATION_OPTIONS ? vibration : 0);
    // Called after the sensor and its decimals are stored, and before the bracket closes, because
    // it reads the alarm again.
    form->checkValue();
    model->finishEditing(true);
}

// Works in two brackets: the first reads the current bit and derives its opposite, the second
// writes it. Between them the question for the throttle condition can turn the new state back to
// off.
void FormAlarmEdit::enabledChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormAlarmEdit*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    if (form->loading || !button->selected)
        return;
    // Clears the press, so that the next call only acts on a new one.
    button->selected = false;
    Model* model = form->model;

    Model::startEditing();
    const AlarmSound* current = model->getAlarm(form->index);
    bool on = false;
    if (current) {
        if (button == form->activeButton)
            on = !(current->flags & AlarmSound::FLAG_ACTIVE);
        else if (button == form->voiceButton)
            on = !(current->flags & AlarmSound::FLAG_VOICE);
        else if (button == form->throttleButton)
            on = !(current->mode & AlarmSound::MODE_THROTTLE_IDLE);
        else if (button == form->preflightButton)
            on = !(current->flags & AlarmSound::FLAG_PREFLIGHT);
    }
    model->finishEditing(false);
    if (!current)
        return;
    // The question runs its own screen loop: no bracket may stay open across it.
    if (button == form->throttleButton && on)
        on = askYesNo(locale.get(MSG_APPLY), locale.get(MSG_THROTTLE_IDLE)) == 1;

    // The alarm is looked up again because the pointer from the first bracket must not be used
    // after that bracket has closed, and the alarm may be gone by now.
    Model::startEditing();
    if (AlarmSound* alarm = model->getAlarm(form->index)) {
        // Sets or clears one bit and leaves the others: with mask 4, bits 3 become 7 when on, and
        // 7 become 3 when off.
        const auto put = [on](unsigned char& bits, unsigned char mask) {
            bits = static_cast<unsigned char>(on ? bits | mask : bits & ~mask);
        };
        if (button == form->activeButton) {
            put(alarm->flags, AlarmSound::FLAG_ACTIVE);
            form->updateVisibility(on);
        } else if (button == form->voiceButton) {
            put(alarm->flags, AlarmSound::FLAG_VOICE);
        } else if (button == form->throttleButton) {
            put(alarm->mode, AlarmSound::MODE_THROTTLE_IDLE);
        } else if (button == form->preflightButton) {
            put(alarm->flags, AlarmSound::FLAG_PREFLIGHT);
        }
        form->setButtonImage(button, on);
    }
    model->finishEditing(true);
}

// Steps through the repeat settings 0, 1, 2 and back to 0 with each press.
void FormAlarmEdit::alrmRepeatChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormAlarmEdit*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    if (form->loading || !button->selected)
        return;
    button->selected = false;
    Model* model = form->model;
    Model::startEditing();
    if (AlarmSound* alarm = model->getAlarm(form->index)) {
        // The remainder folds a field value of 3 to 0, so the next press would give 1 rather than
        // a state the row cannot show.
        const int repeat = ((alarm->mode & AlarmSound::REPEAT_MASK) >> AlarmSound::REPEAT_SHIFT) % cMAX_REPEAT;
        const int next = (repeat + 1) % cMAX_REPEAT;
        alarm->mode = static_cast<unsigned char>((alarm->mode & ~AlarmSound::REPEAT_MASK) |
                                                 (next << AlarmSound::REPEAT_SHIFT));
        form->setButtonImage(button, next != 0);
        form->repeatTimes->setVisible(next == 2);
    }
    model->finishEditing(true);
}

void FormAlarmEdit::checkButtons()
{
    // Position 0 in the file box counts as no file, and the play icon then takes its alternative
    // look. Since the timer calls this too, the icon follows the selection.
    const bool fileChosen = fileBox && fileBox->index > 0;
    setButtonIcon(0, &Images::PlayButton, fileChosen ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(1, &Images::StopButton);
    setButtonText(4, locale.get(MSG_OK));
}

bool FormAlarmEdit::timerCallback()
{
    checkButtons();
    updateValue();
    return true;
}

bool FormAlarmEdit::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1: {
        // The pattern is copied out so that the bracket is closed before the vibration starts; a
        // missing alarm gives 0, which starts nothing.
        Model::startEditing();
        const AlarmSound* alarm = model->getAlarm(index);
        const unsigned char pattern = alarm ? alarm->vibration : 0;
        model->finishEditing(false);
        if (pattern != 0)
            config.startVibration(pattern);
        return true;
    }
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormAlarmEdit::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    // Ending at width - 6 leaves five pixels free on the right, the same as on the left.
    view->line(5, 47, view->getWidth() - 6, 47);
}
