/*
 * Lists the preflight alarms that are not yet satisfied and lets the user confirm them together.
 * buildLines reads the model inside an editing bracket and caches finished texts in lines;
 * printForm draws from that cache and does not touch the model. The constructor and each timer
 * call rebuild the cache, so sensor values stay current and the screen closes itself once no line
 * is left.
 */
#include "screens/sound/FormPreflightAlarm.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/dialogs/FormYesNo.h"

namespace {

constexpr int cMESSAGE_ALARMS = 354;
constexpr int cMESSAGE_ALARM = 432;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cMESSAGE_OK = 10;
// Sensor type whose label and unit are in the terminal-box character set.
constexpr int cSENSOR_TYPE_TELEMETRY = 2;

} // namespace

FormPreflightAlarm::FormPreflightAlarm() : model(&config.model), lineCount(0)
{
    setTitle(locale.get(cMESSAGE_ALARMS));
    setButtonIcon(2, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_OK));
    buildLines();
}

FormPreflightAlarm::~FormPreflightAlarm() = default;

Form* FormPreflightAlarm::instance(void*)
{
    return new FormPreflightAlarm();
}

// Must run inside the caller's editing bracket, as it opens none. The sensor counts as found only
// when the returned item carries the same id and param as the alarm. The text reads: alarm word,
// label, > or <, limit, unit, then the current value in brackets.
bool FormPreflightAlarm::formatAlarm(Model* model, const AlarmSound& alarm, String& out)
{
    const Telemetry item = model->getTelemetryById(alarm.sensorId, alarm.param);
    if (item.id != alarm.sensorId || item.param != alarm.param)
        return false;
    const bool mapped = (alarm.mode & AlarmSound::KIND_MASK) == cSENSOR_TYPE_TELEMETRY;
    const bool plain = (item.flags & Telemetry::FLAG_BUILT_IN) != 0;
    out.clear();
    out.append(*locale.get(cMESSAGE_ALARM));
    out.append(": ");
    if (mapped)
        appendStringFromVelabox(out, item.label, plain);
    else
        out.append(item.label);
    out.append((alarm.mode & AlarmSound::MODE_GREATER) ? " > " : " < ");
    out.int2string(alarm.value, alarm.decimals);
    if (mapped)
        appendStringFromVelabox(out, item.unit, plain);
    else
        out.append(item.unit);
    out.append("  (");
    out.int2string(item.value, item.decimals);
    out.append(")");
    return true;
}

void FormPreflightAlarm::buildLines()
{
    lineCount = 0;
    Model::startEditing();
    // The bound is on lines shown, not on alarms read, so skipped alarms use up no space in lines;
    // a null alarm marks the end of the list.
    for (int i = 0; lineCount < cMAX_ALARMS; ++i) {
        const AlarmSound* alarm = model->getAlarm(i);
        if (!alarm)
            break;
        if (!(alarm->flags & AlarmSound::FLAG_PREFLIGHT) || (alarm->flags & AlarmSound::FLAG_SATISFIED))
            continue;
        // The text is written straight into the next free slot. When formatAlarm returns false,
        // lineCount stays and the next alarm reuses that slot.
        if (formatAlarm(model, *alarm, lines[lineCount]))
            ++lineCount;
    }
    model->finishEditing(false);
    if (lineCount == 0)
        removeForm();
}

bool FormPreflightAlarm::timerCallback()
{
    buildLines();
    return true;
}

bool FormPreflightAlarm::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_3:
        // The question comes before the bracket is opened, so the model is not held while the user
        // decides.
        if (askYesNo(locale.get(cMESSAGE_REALLY_DELETE), nullptr) == 1) {
            Model::startEditing();
            for (int i = 0;; ++i) {
                AlarmSound* alarm = model->getAlarm(i);
                if (!alarm)
                    break;
                alarm->flags |= AlarmSound::FLAG_SATISFIED;
            }
            model->finishEditing(false);
            removeForm();
        }
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormPreflightAlarm::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    // Lines are 20 pixels apart: the first is drawn at y 15, the second at 35.
    for (int i = 0; i < lineCount; ++i)
        view->string(10, 20 * (i + 1) - 5, lines[i].c_str(), FONT_BOLD);
}
