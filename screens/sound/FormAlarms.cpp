/*
 * Lists the telemetry alarms of the active model below a link to the Morse alarms, and opens the
 * form that edits either. A frame row minus cFIRST_ALARM_ROW is the alarm's index in the model,
 * and buildMenu, checkButtons and buttonClicked all depend on that. The rows are filled once when
 * they are built, so the list is rebuilt after an alarm was added, deleted or edited. Each rebuild
 * ends in focusRow, which restores the focus and then updates the soft keys; later focus moves
 * reach checkButtons through the frame callback.
 */
#include "screens/sound/FormAlarms.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/sound/FormAlarmEdit.h"
#include "screens/sound/FormAlarmMorse.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"

namespace {

enum : int {
    MSG_OK = 10,
    MSG_EDIT = 12,
    MSG_EMPTY = 25,
    MSG_VOLT = 34,
    MSG_VOLTAGE_RX = 258,
    MSG_TITLE = 354,
    MSG_MORSE_LINK = 402,
};

constexpr int cHELP_PAGE = 6;
// Rows before the first alarm: the Morse link and the gap.
constexpr int cFIRST_ALARM_ROW = 2;
// Built-in alarms are looked up in oxnParams for this sensor id alone; with another id they are
// shown as empty.
constexpr int cSERVO_TELEMETRY_ID = 14;

} // namespace

FormAlarms::FormAlarms() : model(&config.model)
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    rootFrame->setCallback(frameIndexChanged, this);
    // No checkButtons call is needed after this, since buildMenu ends with one through focusRow.
    buildMenu();
}

FormAlarms::~FormAlarms() = default;

Form* FormAlarms::instance(void*)
{
    return new FormAlarms();
}

// Both strings are cleared first, so the caller can reuse them from row to row. An alarm whose
// source is not found gets the "empty" text and a blank condition; a kind not handled here leaves
// both blank.
void FormAlarms::describeAlarm(Model* model, const AlarmSound& alarm, String& source, String& condition)
{
    source.clear();
    condition.clear();
    const int kind = alarm.mode & AlarmSound::KIND_MASK;
    const char* conditionText = strConditionAlarm[(alarm.mode & AlarmSound::MODE_GREATER) ? 1 : 0];
    // Tested before the kind. The receiver alarm has a fixed "X < " and ignores MODE_GREATER.
    if (alarm.isReceiverAlarm()) {
        source.assign(*locale.get(MSG_VOLTAGE_RX));
        condition.assign("X < ");
        condition.int2string(alarm.value, 2);
        condition.append(*locale.get(MSG_VOLT));
    } else if (kind == DISPLAYED_TELEMETRY) {
        const Telemetry* item = model->getTelemetryByIdPtr(alarm.sensorId, alarm.param, nullptr);
        if (!item) {
            source.assign(*locale.get(MSG_EMPTY));
            return;
        }
        appendVelaboxField(source, item->label, sizeof item->label, false);
        condition.assign(conditionText);
        condition.int2string(alarm.value, alarm.decimals);
        appendVelaboxField(condition, item->unit, sizeof item->unit, false);
    } else if (kind == DISPLAYED_BUILT_IN) {
        const OXNParam* p = nullptr;
        // param counts from 1: param 1 is oxnParams[0], and cMAX_OXN_PARAMS is the last one
        // accepted. With 0 or a larger number p stays null, so the array is not read out of range.
        if (alarm.sensorId == cSERVO_TELEMETRY_ID && alarm.param >= 1 && alarm.param <= cMAX_OXN_PARAMS) {
            p = &model->oxnParams[alarm.param - 1];
            // An entry without a device id or pin counts as unused, and the alarm is shown as
            // empty.
            if (p->deviceId == 0 || p->pin == 0)
                p = nullptr;
        }
        if (!p) {
            source.assign(*locale.get(MSG_EMPTY));
            return;
        }
        appendVelaboxField(source, p->label, sizeof p->label, true);
        condition.assign(conditionText);
        condition.int2string(alarm.value, alarm.decimals);
        appendVelaboxField(condition, p->unit, sizeof p->unit, true);
    }
}

void FormAlarms::buildMenu()
{
    Frame* frame = rootFrame;
    // Read before the rows are cleared, because the focus is restored from it at the end.
    const int remembered = frame->getFocusIndex();
    frame->clearComponents();
    const short rowWidth = static_cast<short>(width - 10);
    frame->addComponent(new LinkSmall(*locale.get(MSG_MORSE_LINK), rowWidth, FONT_NORMAL));
    frame->addComponent(new Spacer(rowWidth, 10));

    Model::startEditing();
    String number;
    String source;
    String condition;
    // The list has no separate count here: the first null alarm ends it. The pointers lead into
    // the model, so the rows are built before finishEditing.
    for (int i = 0; const AlarmSound* alarm = model->getAlarm(i); ++i) {
        auto* row = new Row(4);
        number.clear();
        number.int2string(i + 1, 0, 2);
        row->addComponent(new Label(number, FONT_NORMAL), 30);
        describeAlarm(model, *alarm, source, condition);
        row->addComponent(new Label(source, FONT_NORMAL), 120);
        row->addComponent(new Label(condition, FONT_NORMAL), 110);
        const bool active = (alarm->flags & AlarmSound::FLAG_ACTIVE) != 0;
        auto* picture = new Buttonbox(active ? &Images::ConfirmSmall : &Images::RejectSmall);
        // The picture only shows the state; it is changed in the alarm's own form.
        picture->disableFocus(true);
        row->addComponent(picture, 50);
        frame->addComponent(row);
    }
    model->finishEditing(false);

    focusRow(remembered < 0 ? 0 : remembered);
}

// The wanted row may be gone after a deletion. With three alarms the rows are 0 to 4; once the
// last alarm is deleted, row 4 no longer exists, setFocus fails and setFocusBack moves to row 3.
void FormAlarms::focusRow(int row)
{
    Frame* frame = rootFrame;
    if (!frame->setFocus(true, row))
        frame->setFocusBack(true, row);
    frame->disableAnimating();
    checkButtons();
}

void FormAlarms::frameIndexChanged(void* context, FormComponent*)
{
    static_cast<FormAlarms*>(context)->checkButtons();
}

void FormAlarms::checkButtons()
{
    Model::startEditing();
    const bool full = model->alarms.count() >= cMAX_ALARMS;
    // Only the receiver alarm stays, wherever the list holds it.
    const AlarmSound* focused = model->getAlarm(rootFrame->getFocusIndex() - cFIRST_ALARM_ROW);
    // Worked out inside the bracket, while the alarm pointer may still be used.
    const bool deletable = focused && !focused->isReceiverAlarm();
    model->finishEditing(false);
    setButton(0, BUTTON_NONE, nullptr);
    setButtonIcon(1, &Images::Add, full ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(2, &Images::Delete, deletable ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonText(3, locale.get(MSG_EDIT));
    setButtonText(4, locale.get(MSG_OK));
}

bool FormAlarms::buttonClicked(ButtonCode key, int)
{
    FormManager* manager = FormManager::instance(nullptr);
    const int row = rootFrame->getFocusIndex();
    switch (key) {
    case KEY_2: {
        Model::startEditing();
        AlarmSound fresh;
        const bool added = model->addAlarmSound(fresh) == 0;
        const int count = static_cast<int>(model->alarms.count());
        // The model is reported as changed only if the alarm was really added; a nonzero result
        // from addAlarmSound ends the key press without a new form.
        model->finishEditing(added);
        if (!added)
            return true;
        // The new alarm is taken to be the last one. If there are now five, the form gets index 4,
        // and the focus then goes to the last row, 6, which is 4 + cFIRST_ALARM_ROW.
        if (manager)
            manager->addForm(new FormAlarmEdit(count - 1), true);
        buildMenu();
        focusRow(rootFrame->getComponentsCount() - 1);
        return true;
    }
    case KEY_3: {
        if (row < cFIRST_ALARM_ROW)
            return true;
        Model::startEditing();
        const AlarmSound* alarm = model->getAlarm(row - cFIRST_ALARM_ROW);
        // The receiver alarm stays, wherever a model file put it.
        const bool removable = alarm && !alarm->isReceiverAlarm();
        // The focus stays on the same row number, so the next alarm moves up under it: deleting
        // index 1 on row 3 leaves the former index 2 focused.
        if (removable)
            model->deleteAlarmSound(row - cFIRST_ALARM_ROW);
        model->finishEditing(removable);
        buildMenu();
        return true;
    }
    case KEY_4:
    case KEY_ENTER:
        // Row 0 is the Morse link and rows from 2 on are alarms. Row 1, the gap, opens nothing and
        // needs no rebuild.
        if (row == 0) {
            if (manager)
                manager->addForm(new FormAlarmMorse(), true);
        } else if (row >= cFIRST_ALARM_ROW) {
            if (manager)
                manager->addForm(new FormAlarmEdit(row - cFIRST_ALARM_ROW), true);
        } else {
            return true;
        }
        buildMenu();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}
