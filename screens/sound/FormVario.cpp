/*
 * Edits the model's vario settings and shows the resulting tone and sensor value live. A widget
 * change reaches a static callback, which hands over to store() or toggleEnabled(); these write to
 * the model between startEditing() and finishEditing(). store() then reloads the widgets through
 * setValues(), and checkButtons() decides which rows are visible. The filling flag is shared by
 * all of these and keeps the callbacks quiet while the code itself sets widgets. timerCallback()
 * polls for a change of the active setting and reloads the form when it moves.
 */
#include "screens/sound/FormVario.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/AlarmSound.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryUnits.h"
#include "screens/sound/SensorRange.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <algorithm>
#include <new>

namespace {

constexpr int cMESSAGE_OFF = 7;
constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_NONE = 25;
constexpr int cMESSAGE_MODE = 38;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cMESSAGE_ENABLED = 242;
constexpr int cMESSAGE_TITLE = 450;
constexpr int cMESSAGE_ALARM_LETTERS = 451;
constexpr int cMESSAGE_MEASURED = 452;
constexpr int cMESSAGE_PARAMETER = 453;
constexpr int cMESSAGE_RANGE = 454;
constexpr int cMESSAGE_DEAD_ZONE = 455;
constexpr int cHELP_PAGE = 87;

// This number is at once the mode kept in the model, the position in modeOptions and
// STATE_MEASURED in the header, so the three have to change together.
constexpr unsigned int cMODE_MEASURED = 2;
constexpr int cMODES = 4;
// Largest magnitude for the number boxes; it has to stay within a short (32767), because the
// values are narrowed to that type.
constexpr int cLIMIT = 30000;
// What the model file keeps of a setting's decimals.
constexpr int cMAX_DECIMALS = 5;
// Telemetry items of this data type and the next are left out of the sensor choices.
constexpr unsigned char cDATE_TIME = 5;
constexpr unsigned char cGPS = 9;
constexpr int cBOX_WIDTH = 55;
constexpr int cUNIT_WIDTH = 28;
constexpr int cSPACER_WIDTH = 20;

// Sensor families whose parameter gives a climb rate, and the range the vario takes for it.
struct ClimbSensor
{
    unsigned char family;
    unsigned char param;
    // Minimum and maximum are whole numbers counted in the last decimal place, so they mean
    // something only together with decimals.
    int minimum;
    int maximum;
    unsigned char decimals;
};

// For example, -200 to 500 with 2 decimals reads -2.00 to 5.00, and -100 to 100 with 1 decimal
// reads -10.0 to 10.0. Both family and parameter have to match, which is why family 21 can have
// two rows.
constexpr ClimbSensor kClimbSensors[] = {
    {2, 1, -100, 100, 1},  {17, 8, -100, 100, 1}, {18, 6, -100, 100, 1},
    {20, 2, -200, 500, 2}, {21, 1, -200, 500, 2}, {21, 8, -200, 500, 2},
};

// Returns a pointer into the constant table, so the caller must not free it, or null when the pair
// is not listed.
const ClimbSensor* climbSensor(unsigned int sensorId, unsigned char param)
{
    const unsigned char family = sensorFamily(sensorId);
    for (const ClimbSensor& c : kClimbSensors) {
        if (c.family == family && c.param == param)
            return &c;
    }
    return nullptr;
}

// Limits the count to 0..5, so 7 becomes 5 and -1 becomes 0; the result also fits the int8_t of a
// box.
unsigned char heldDecimals(int decimals)
{
    return static_cast<unsigned char>(std::max(0, std::min(decimals, cMAX_DECIMALS)));
}

// Clamps before narrowing: 40000 becomes 30000 with the limits used here, where a bare cast to a
// 16-bit short would give -25536. Both limits must themselves fit a short.
short held(int value, int lo, int hi)
{
    return static_cast<short>(std::max(lo, std::min(value, hi)));
}

// Fills a box without committing a value the user is editing, so escape still restores it.
void fill(Intbox* box, int value)
{
    box->setValue(held(value, -cLIMIT, cLIMIT), box->editing == 0);
}

// The same rule for a choice box: while it is being edited only show() is called, and setIndex()
// is kept for a box at rest.
void fill(Selectbox* box, int index)
{
    if (box->editing)
        box->show(index);
    else
        box->setIndex(index);
}

// Makes the five dead zone and range boxes. They share one callback, so a change to one of them
// stores the whole form.
Intbox* numberBox(short min, short max, short value, void* context)
{
    auto* box = new Intbox(min, max, value, 1, 5, nullptr, FONT_NORMAL);
    box->hideIcon = 1; // a narrow column: the number takes it all
    box->setCallback(&FormVario::selectedIndexChanged, context);
    return box;
}

void appendUnit(String& text, const Telemetry& item)
{
    // The buffer is zeroed and gets one byte less than the field holds, so it ends in a zero even
    // if the model's field is filled to its last byte.
    char unit[sizeof item.unit] = {};
    std::copy(item.unit, item.unit + sizeof unit - 1, unit);
    appendStringFromVelabox(text, unit);
}

} // namespace

// The order matters: buildMenu() hands the finished sensor list to its box, setValues() needs the
// widgets, and it reads the setting chosen by settingsIndex.
FormVario::FormVario()
    : model(&config.model), vario(config.model.getVario()), settingsIndex(0), lastState(STATE_NONE), filling(false),
      modeBox(nullptr), switchBox(nullptr), enabledButton(nullptr), sensorBox(nullptr), deadZoneNegBox(nullptr),
      deadZonePosBox(nullptr), minBox(nullptr), centerBox(nullptr), maxBox(nullptr), deadZoneUnit(nullptr),
      rangeUnit(nullptr), valueLabel(nullptr), toneBar(nullptr), luaText("Lua"), modeOptions{}
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    // The key is given the address of a member string, whose text checkButtons() fills in later.
    setButtonText(0, &key1Text);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildSensorList();
    buildMenu();
    Model::startEditing();
    settingsIndex = vario->getCurrentSettingsIndex();
    model->finishEditing(false);
    setValues();
}

// The strings in sensorTexts were allocated one by one and belong to the form. Those in
// modeOptions do not: they are locale texts and the member luaText.
FormVario::~FormVario()
{
    for (String* text : sensorTexts)
        delete text;
}

Form* FormVario::instance(void*)
{
    return new FormVario();
}

// Appends to sensorTexts and sensorEntries in pairs, so a position in the box is also the position
// of its sensor id and parameter. The "none" choice comes first, with id 0. If memory runs out,
// the list simply ends early.
void FormVario::buildSensorList()
{
    if (String* none = new (std::nothrow) String(*locale.get(cMESSAGE_NONE))) {
        sensorTexts.append(none);
        sensorEntries.append(TimerTelemList(DISPLAYED_EMPTY, 0, 0));
    }
    Model::startEditing();
    Vector<Telemetry>& store = model->telemetry;
    // This sorts the model's own list in place, so it has to happen inside the edit; the edit
    // still ends with false, as no setting has changed.
    if (!store.isSorted())
        store.sort();
    for (const Telemetry& item : store) {
        // Skipping parameter 0 also means that the param - 1 in store() cannot wrap round to 255
        // for a listed sensor.
        if (item.param == 0 || item.dataType == cDATE_TIME || item.dataType == cGPS)
            continue;
        String* text = new (std::nothrow) String();
        if (!text)
            break;
        // Copied through a zeroed buffer for the same reason as the unit in appendUnit().
        char label[sizeof item.label] = {};
        std::copy(item.label, item.label + sizeof label - 1, label);
        appendStringFromVelabox(*text, label);
        text->append(" [");
        appendUnit(*text, item);
        text->append("]");
        // A text that could not be appended has no owner yet, so it is deleted here. Leaving
        // before the entry is added keeps the two lists equally long.
        if (sensorTexts.append(text) != 0) {
            delete text;
            break;
        }
        sensorEntries.append(TimerTelemList(DISPLAYED_TELEMETRY, static_cast<int>(item.id), item.param));
    }
    model->finishEditing(false);
}

// The rows must be added in the order of the Rows enum, since checkButtons() shows and hides them
// by position.
void FormVario::buildMenu()
{
    rootFrame->clearComponents();
    // The position of each text is the mode number that store() writes, so the order cannot be
    // changed freely.
    modeOptions[0] = locale.get(cMESSAGE_OFF);
    modeOptions[1] = locale.get(cMESSAGE_ALARM_LETTERS);
    modeOptions[2] = locale.get(cMESSAGE_MEASURED);
    modeOptions[3] = &luaText;

    auto* row = new BigRow(2);
    row->addComponent(new Label(*locale.get(cMESSAGE_MODE), FONT_NORMAL), 130);
    modeBox = new Selectbox(modeOptions, cMODES, FONT_NORMAL, true);
    modeBox->setCallback(&FormVario::modeIndexChanged, this);
    row->addComponent(modeBox, -1);
    rootFrame->addComponent(row);

    row = new BigRow(4);
    row->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), FONT_NORMAL), 70);
    switchBox = new Inputbox(nullptr, FONT_NORMAL);
    switchBox->setCallback(&FormVario::selectedIndexChanged, this);
    row->addComponent(switchBox, 80);
    row->addComponent(new Label(*locale.get(cMESSAGE_ENABLED), true, 10, FONT_NORMAL), 120);
    enabledButton = new Buttonbox(&Images::RejectSmall);
    enabledButton->setCallback(&FormVario::enabledChanged, this);
    row->addComponent(enabledButton, -1);
    rootFrame->addComponent(row);

    row = new BigRow(2);
    row->addComponent(new Label(*locale.get(cMESSAGE_PARAMETER), FONT_NORMAL), 125);
    // Takes the list's array and count as they are at this moment, so buildSensorList() has to
    // have run before.
    sensorBox = new Selectbox(sensorTexts.begin(), static_cast<int>(sensorTexts.count()), FONT_NORMAL, true);
    sensorBox->dialogMode = 1;
    sensorBox->setCallback(&FormVario::selectedIndexChanged, this);
    row->addComponent(sensorBox, -1);
    rootFrame->addComponent(row);

    row = new BigRow(5);
    row->addComponent(new Label(*locale.get(cMESSAGE_DEAD_ZONE), FONT_NORMAL), 146);
    // The lower edge can be set from -30000 to 0 and the upper one from 0 to 30000, so zero stays
    // between the two.
    deadZoneNegBox = numberBox(-cLIMIT, 0, -1, this);
    row->addComponent(deadZoneNegBox, cBOX_WIDTH);
    row->addComponent(new Label("", FONT_NORMAL), cSPACER_WIDTH);
    deadZonePosBox = numberBox(0, cLIMIT, 1, this);
    row->addComponent(deadZonePosBox, cBOX_WIDTH);
    deadZoneUnit = new Label("", true, 0, FONT_NORMAL);
    row->addComponent(deadZoneUnit, cUNIT_WIDTH);
    rootFrame->addComponent(row);

    row = new BigRow(7);
    row->addComponent(new Label(*locale.get(cMESSAGE_RANGE), FONT_NORMAL), 70);
    // The starting numbers given to these boxes do not last: the constructor calls setValues()
    // after building the menu.
    minBox = numberBox(-cLIMIT, cLIMIT, -10, this);
    row->addComponent(minBox, cBOX_WIDTH);
    row->addComponent(new Label("", FONT_NORMAL), cSPACER_WIDTH);
    centerBox = numberBox(-cLIMIT, cLIMIT, 0, this);
    row->addComponent(centerBox, cBOX_WIDTH);
    row->addComponent(new Label("", FONT_NORMAL), cSPACER_WIDTH);
    maxBox = numberBox(-cLIMIT, cLIMIT, 10, this);
    row->addComponent(maxBox, cBOX_WIDTH);
    rangeUnit = new Label("", true, 0, FONT_NORMAL);
    row->addComponent(rangeUnit, cUNIT_WIDTH);
    rootFrame->addComponent(row);

    // The two spacers occupy positions 5 and 6 and are counted as rows. Removing one would move
    // the tone row and upset the "last three" test in checkButtons().
    rootFrame->addComponent(new Spacer(-1, 9));
    rootFrame->addComponent(new Spacer(-1, 8));

    row = new BigRow(2);
    valueLabel = new Label("", FONT_MINI);
    row->addComponent(valueLabel, 88);
    toneBar = new Intbox(-100, 100, 0, 1, 3, nullptr, FONT_NORMAL);
    toneBar->hideIcon = 1;
    toneBar->showBar = 1;
    toneBar->showValue = 0;
    toneBar->centeredBar = 1;
    // The bar only displays: neither it nor its row takes the focus, and its value comes from
    // setValues() and timerCallback().
    toneBar->disableFocus(true);
    toneBar->setDimensions(210, 12, 0);
    row->addComponent(toneBar, 210);
    row->disableFocus(true);
    rootFrame->addComponent(row);

    rootFrame->setFocus(true, ROW_MODE);
}

// Gives null if the box's index lies outside the list; store() treats that like the "none" choice,
// with id 0.
const TimerTelemList* FormVario::chosenEntry() const
{
    const int i = sensorBox->selectedIndex();
    if (i < 0 || i >= static_cast<int>(sensorEntries.count()))
        return nullptr;
    return &sensorEntries[static_cast<unsigned>(i)];
}

// Copies the active setting from the model into the widgets. With filling set, a callback caused
// by this is ignored instead of storing a half-filled form.
void FormVario::setValues()
{
    filling = true;
    Model::startEditing();
    const VarioSettings& s = vario->settings[settingsIndex];
    // A mode beyond the list is shown as the last choice: 9 would select position 3.
    fill(modeBox, static_cast<int>(std::min<unsigned int>(vario->mode, cMODES - 1)));
    switchBox->item = vario->switchItem;
    enabledButton->image = s.enabled ? &Images::ConfirmSmall : &Images::RejectSmall;
    // Position 0 is the fallback if the stored sensor is not in the list; the loop replaces it on
    // a match.
    fill(sensorBox, 0);
    for (unsigned int i = 0; i < sensorEntries.count(); ++i) {
        const TimerTelemList& e = sensorEntries[i];
        // The id alone is not enough, as one sensor can have several entries that differ only in
        // their parameter.
        if (static_cast<unsigned int>(e.itemId) == s.sensorId && e.param == s.param) {
            fill(sensorBox, static_cast<int>(i));
            break;
        }
    }
    // The boxes hold plain integers and share the setting's decimals: with 2 decimals, 150 stands
    // for 1.50.
    for (Intbox* box : {deadZoneNegBox, deadZonePosBox, minBox, centerBox, maxBox})
        box->decimals = static_cast<int8_t>(heldDecimals(s.decimals));
    fill(deadZoneNegBox, s.deadZoneNeg);
    fill(deadZonePosBox, s.deadZonePos);
    fill(minBox, s.min);
    fill(centerBox, s.center);
    fill(maxBox, s.max);
    toneBar->setValue(vario->getAlarmValue(nullptr, true, nullptr, 0, nullptr), true);
    model->finishEditing(false);
    filling = false;
    // Called after the edit has ended, because checkButtons() starts its own.
    checkButtons();
}

// Brings the soft key, the visible rows and the unit labels in line with the model. The mode and
// the enabled flag are copied out first, so the edit is over before widgets are touched.
void FormVario::checkButtons()
{
    Model::startEditing();
    const unsigned int mode = vario->mode;
    const bool enabled = vario->settings[settingsIndex].enabled != 0;
    model->finishEditing(false);

    key1Text.clear();
    if (mode == cMODE_MEASURED) {
        // The index counts from 0 but the key counts from 1, so index 0 shows "1)". Other modes
        // show "-".
        key1Text.int2string(settingsIndex + 1);
        key1Text.append(")");
    } else {
        key1Text.append("-");
    }
    setButtonText(0, &key1Text);

    // The enabled flag counts only for a measured value: mode 2 switched off gives state 4, while
    // mode 3 stays 3 whatever the flag says.
    const int state = mode == cMODE_MEASURED && !enabled ? STATE_DISABLED : static_cast<int>(mode);
    // Rows are touched only when the state changes. lastState starts at -1, so the first call sets
    // them all. Code that rebuilds the menu later would have to reset lastState, or the new rows
    // would miss this step.
    if (state != lastState) {
        lastState = state;
        // Starts after the mode row, which therefore stays visible in every state and lets the
        // user leave "off".
        for (int i = ROW_SWITCH; i < rootFrame->getComponentsCount(); ++i) {
            bool shown;
            switch (state) {
            case STATE_OFF:
                shown = false;
                break;
            case STATE_MEASURED:
                shown = true;
                break;
            case STATE_DISABLED:
                // This row also carries the enabled button, so a setting that is switched off can
                // be switched on again.
                shown = i == ROW_SWITCH;
                break;
            default:
                // For modes 1 and 3: with eight rows the last three are 5 to 7, so the sensor,
                // dead zone and range rows are hidden.
                shown = i == ROW_SWITCH || i >= rootFrame->getComponentsCount() - 3;
                break;
            }
            rootFrame->getComponent(i)->setVisible(shown);
        }
    }
    // The unit labels sit in rows that are visible only in the measured state, so the lookup is
    // skipped otherwise.
    if (state != STATE_MEASURED)
        return;
    String unit;
    Model::startEditing();
    const VarioSettings& s = vario->settings[settingsIndex];
    const Telemetry* item = model->getTelemetryByIdPtr(s.sensorId, s.param, nullptr);
    if (item && s.sensorId != 0)
        appendUnit(unit, *item);
    else
        unit.assign(*locale.get(cMESSAGE_NONE));
    model->finishEditing(false);
    deadZoneUnit->setLabel(unit);
    rangeUnit->setLabel(unit);
}

// pickSensor() must run before store(), which reads the boxes it fills. The flag goes up first so
// that setting those boxes does not start a store of its own; store() lowers it again.
void FormVario::modeIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormVario*>(context);
    if (form->filling)
        return;
    form->filling = true;
    form->pickSensor();
    form->store(sender);
}

void FormVario::enabledChanged(void* context, FormComponent*)
{
    auto* form = static_cast<FormVario*>(context);
    // Acts only when the button reports selected, then clears that flag so the same press is not
    // handled twice.
    if (form->filling || !form->enabledButton->selected)
        return;
    form->enabledButton->selected = false;
    form->toggleEnabled();
}

void FormVario::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormVario*>(context);
    if (form->filling)
        return;
    form->filling = true;
    form->store(sender);
}

// Measured value chosen for a setting without a sensor: the first detected climb sensor.
void FormVario::pickSensor()
{
    // The box is asked rather than the model, because store() has not yet written the new mode.
    if (modeBox->selectedIndex() != static_cast<int>(cMODE_MEASURED))
        return;
    Model::startEditing();
    VarioSettings& s = vario->settings[settingsIndex];
    bool picked = false;
    // The sensor test is part of the loop condition: a setting that already has a sensor is left
    // alone, and the assignment to s.sensorId below ends the loop after the first match.
    for (unsigned int i = 0; s.sensorId == 0 && i < sensorEntries.count(); ++i) {
        const TimerTelemList& e = sensorEntries[i];
        const unsigned int id = static_cast<unsigned int>(e.itemId);
        // Skips the "none" entry and sensors that the model's telemetry does not contain now.
        if (id == 0 || !model->getTelemetryByIdPtr(id, e.param, nullptr))
            continue;
        const ClimbSensor* c = climbSensor(id, e.param);
        if (!c)
            continue;
        minBox->setValue(static_cast<short>(c->minimum), true);
        maxBox->setValue(static_cast<short>(c->maximum), true);
        centerBox->setValue(0, true);
        sensorBox->setIndex(static_cast<int>(i));
        deadZonePosBox->setValue(1, true);
        deadZoneNegBox->setValue(-1, true);
        // Writing the id and parameter here makes store() see an unchanged sensor, so it takes the
        // range from the boxes just filled.
        s.sensorId = id;
        s.param = e.param;
        s.decimals = 1;
        picked = true;
    }
    model->finishEditing(picked);
}

// Writes the whole form to the model. A new sensor gets a fresh range, while for the same sensor
// the numbers in the boxes count. The closing setValues() shows what was really stored.
void FormVario::store(FormComponent* changed)
{
    Model::startEditing();
    const unsigned int mode = static_cast<unsigned int>(std::max(0, modeBox->selectedIndex()));
    if (mode != vario->mode)
        vario->output = 0; // a tone of another mode means nothing in this one
    vario->mode = mode;
    vario->switchItem = *switchBox->selectedSwitch();

    VarioSettings& s = vario->settings[settingsIndex];
    const TimerTelemList* entry = chosenEntry();
    const unsigned int id = entry ? static_cast<unsigned int>(entry->itemId) : 0;
    const unsigned char param = entry ? entry->param : 0;
    const unsigned char family = sensorFamily(id);
    const Telemetry* item = id != 0 ? model->getTelemetryByIdPtr(id, param, nullptr) : nullptr;
    // The decimals come from the live telemetry item if there is one. Otherwise family 255 gets
    // none, and other families are looked up with the parameter counted from 0.
    if (item)
        s.decimals = heldDecimals(item->decimals);
    else if (family == 255)
        s.decimals = 0;
    else
        s.decimals = heldDecimals(ID_pointrange(family, static_cast<unsigned char>(param - 1)));

    SensorRange range{minBox->selectedValue(), centerBox->selectedValue(), maxBox->selectedValue()};
    // With the sensor unchanged, orderRange() works on the three numbers and is told which widget
    // was changed.
    if (id == s.sensorId && param == s.param) {
        orderRange(range, changed, minBox, centerBox, maxBox);
    } else {
        s.sensorId = id;
        s.param = param;
        // The old numbers belonged to another sensor, so they are dropped for this default, which
        // a table may replace. Family 20 with parameter 2 ends as -200, 0, 500 with 2 decimals,
        // that is -2.00 to 5.00.
        range = SensorRange{-100, 0, 100};
        if (const ClimbSensor* c = climbSensor(id, param)) {
            range = SensorRange{c->minimum, 0, c->maximum};
            s.decimals = c->decimals;
        } else if (family != 255) {
            sensorTableRange(id, param, cLIMIT, range);
        }
    }
    s.min = range.minimum;
    s.center = range.center;
    s.max = range.maximum;
    // Unlike the range, the dead zone keeps its numbers when the sensor changes.
    s.deadZonePos = deadZonePosBox->selectedValue();
    s.deadZoneNeg = deadZoneNegBox->selectedValue();
    model->finishEditing(true);
    // Lowered for the callbacks that modeIndexChanged() and selectedIndexChanged() had blocked;
    // setValues() raises and lowers it again for its own work.
    filling = false;
    setValues();
}

// Changes only the flag of the active setting and does not go through store(), so range and sensor
// stay as they are. checkButtons() then shows or hides the rows that depend on it.
void FormVario::toggleEnabled()
{
    filling = true;
    Model::startEditing();
    VarioSettings& s = vario->settings[settingsIndex];
    s.enabled = s.enabled ? 0 : 1;
    enabledButton->image = s.enabled ? &Images::ConfirmSmall : &Images::RejectSmall;
    model->finishEditing(true);
    filling = false;
    checkButtons();
}

// Reloads the form only when another setting has become active; the bar and the value text are
// refreshed on each call.
bool FormVario::timerCallback()
{
    Model::startEditing();
    const int index = vario->getCurrentSettingsIndex();
    model->finishEditing(false);
    if (index != settingsIndex) {
        settingsIndex = index;
        setValues();
    }

    // Stays empty outside the measured mode or without a telemetry item, which clears the label.
    String text;
    Model::startEditing();
    toneBar->setValue(vario->getAlarmValue(nullptr, true, nullptr, 0, nullptr), true);
    if (vario->mode == cMODE_MEASURED) {
        const VarioSettings& s = vario->settings[settingsIndex];
        const Telemetry* item = s.sensorId != 0 ? model->getTelemetryByIdPtr(s.sensorId, s.param, nullptr) : nullptr;
        if (item) {
            text.int2string(item->value, item->decimals, 5);
            appendUnit(text, *item);
        }
    }
    model->finishEditing(false);
    valueLabel->setLabel(text);
    return true;
}

// The picture follows lastState: it is drawn lower, at 112, when the measured rows are shown, and
// at 52 for modes 1 and 3. The off, disabled and initial states have none.
void FormVario::printForm(DisplayAdapter* view)
{
    if (lastState == STATE_MEASURED)
        view->bitmap(Images::Vario, 93, 112, FONT_NORMAL);
    else if (lastState != STATE_OFF && lastState != STATE_DISABLED && lastState != STATE_NONE)
        view->bitmap(Images::Vario, 93, 52, FONT_NORMAL);
}

// Both keys just close the form, since each change was stored when it was made; escape does not
// undo them.
bool FormVario::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}
