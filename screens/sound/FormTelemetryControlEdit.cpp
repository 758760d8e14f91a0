/*
 * Edits one telemetry control: its sensor, its type, the range or condition that goes with the
 * type, and its default. Each change runs a cycle: selectedIndexChanged calls store, which writes
 * the boxes to the control, then setValues reads the control back into the boxes and checkButtons
 * shows the rows that fit the type. The filling flag breaks the loop that this would otherwise
 * make through the callbacks. The control pointer is fetched once and then used inside editing
 * brackets; when it is null, the screen closes and the other methods do nothing.
 */
#include "screens/sound/FormTelemetryControlEdit.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryLists.h"
#include "model/telemetry/TelemetryUnits.h"
#include "screens/sound/SensorRange.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/TelemetrySelectBox.h"
#include "ui/widgets/Textbox.h"

#include <algorithm>
#include <new>

// The position is the stored condition value: 0 is below, 1 above and 2 equal. Reordering the
// texts would change the meaning of stored controls.
const char* const strCondition[3] = {"X < ", "X > ", "X = "};

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_DEFAULT = 22;
constexpr int cMESSAGE_NONE = 25;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_VOLT = 34;
constexpr int cMESSAGE_LABEL = 138;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cMESSAGE_ENABLED = 242;
constexpr int cMESSAGE_CONTROL_TYPE = 248;
constexpr int cMESSAGE_PROPORTIONAL = 249;
constexpr int cMESSAGE_RECEIVER_VOLTAGE = 258;
constexpr int cMESSAGE_CONDITION = 358;
constexpr int cMESSAGE_SENSOR = 370;
constexpr int cMESSAGE_ANTENNA = 377;
constexpr int cMESSAGE_RANGE = 454;
constexpr int cMESSAGE_FILTER = 512;
constexpr int cMESSAGE_TITLE = 606;
constexpr int cMESSAGE_DURATION = 607;
constexpr int cHELP_PAGE = 76;

constexpr int cLABEL_LENGTH = 10;
constexpr int cBOX_WIDTH = 55;
constexpr int cUNIT_WIDTH = 28;
// The number box shows at most this many decimals.
constexpr int cMAX_SHOWN_DECIMALS = 7;

// The receiver's own values, chosen with sensor id 0.
constexpr unsigned char cRECEIVER_VOLTAGE = 4;
constexpr unsigned char cANTENNA = 2;
constexpr unsigned char cSIGNAL_QUALITY = 12;

// Decimals and suggested range of a receiver value, for which no telemetry item is looked up.
struct ReceiverValue
{
    unsigned char param;
    unsigned char decimals;
    SensorRange range;
};

// The ranges are scaled by the decimals: with 2 decimals, 450, 600 and 840 read as 4.50, 6.00 and
// 8.40 volts.
constexpr ReceiverValue kReceiverValues[] = {
    {cRECEIVER_VOLTAGE, 2, {450, 600, 840}},
    {cANTENNA, 0, {0, 5, 9}},
    {cSIGNAL_QUALITY, 0, {0, 50, 100}},
};

// Gives null for a param not in the table, among them the 0 of the "none" entry.
const ReceiverValue* receiverValue(unsigned char param)
{
    for (const ReceiverValue& r : kReceiverValues) {
        if (r.param == param)
            return &r;
    }
    return nullptr;
}

// An item with both id and param zero is taken as not found. The receiver's own values also have
// id 0, so callers ask only for sensors with another id.
bool isAbsent(const Telemetry& item)
{
    return item.id == 0 && item.param == 0;
}

// The context must be the form itself, as the callback casts it back. The limits given here are
// set again by setDecimals.
Intbox32* wideBox(void* context)
{
    auto* box = new Intbox32(-FormTelemetryControlEdit::LIMIT, FormTelemetryControlEdit::LIMIT, 0, 1, 6, nullptr,
                             FONT_NORMAL);
    box->hideIcon = 1; // a narrow column: the number takes it all
    box->setCallback(&FormTelemetryControlEdit::selectedIndexChanged, context);
    return box;
}

// The box the user has just changed is left alone, so that reading the control back does not
// disturb the input in progress. For the others the second argument of setValue is true only when
// the box is not being edited.
template <class Box> void fillValue(Box* box, int value, FormComponent* changed)
{
    if (box != changed)
        box->setValue(value, box->editing == 0);
}

// The same rule for a select box: the changed one is skipped, and one being edited gets show
// instead of setIndex.
void fillIndex(Selectbox* box, int index, FormComponent* changed)
{
    if (box == changed)
        return;
    if (box->editing)
        box->show(index);
    else
        box->setIndex(index);
}

} // namespace

FormTelemetryControlEdit::FormTelemetryControlEdit(Model* m, short i)
    : model(m), control(nullptr), index(i), filling(false), labelBox(nullptr), enabledButton(nullptr),
      sensorBox(nullptr), typeBox(nullptr), minBox(nullptr), centerBox(nullptr), maxBox(nullptr), rangeUnit(nullptr),
      filterBox(nullptr), conditionBox(nullptr), thresholdBox(nullptr), toleranceBox(nullptr),
      conditionUnit(nullptr), durationBox(nullptr), defaultBox(nullptr), switchBox(nullptr), typeOptions{},
      outputText(16)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    if (model) {
        Model::startEditing();
        control = model->getTelemetryControl(index);
        if (control)
            nameText.append(control->shortName);
        model->finishEditing(false);
    }
    // Also reached with a null model. The boxes are then never created and stay null, which is why
    // the methods that use them test control first.
    if (!control) {
        removeForm();
        return;
    }
    // The order matters: buildMenu hands the finished sensor lists to the sensor box, setValues
    // needs all boxes, and checkButtons needs the rows.
    buildSensorList();
    buildMenu();
    setValues(true, nullptr);
    checkButtons();
}

FormTelemetryControlEdit::~FormTelemetryControlEdit()
{
    // The form owns all strings in sensorTexts, including those that appendTelemetry added.
    for (String* text : sensorTexts)
        delete text;
}

// sensorTexts and sensorEntries run in parallel, so a position in the sensor box finds its entry.
// The "none" entry comes first, because setValues falls back to position 0 when the control's
// sensor is not listed.
void FormTelemetryControlEdit::buildSensorList()
{
    struct Fixed
    {
        int message;
        const char* suffix;
        DisplayedType kind;
        unsigned char param;
    };
    // Message -1 stands for no locale text, so the label is the suffix alone, as in "Q (Rx1)".
    const Fixed fixed[] = {
        {cMESSAGE_NONE, "", DISPLAYED_EMPTY, 0},
        {cMESSAGE_RECEIVER_VOLTAGE, " (Rx1)", DISPLAYED_BUILT_IN, cRECEIVER_VOLTAGE},
        {cMESSAGE_ANTENNA, " 1 & 2 (Rx1)", DISPLAYED_BUILT_IN, cANTENNA},
        {-1, "Q (Rx1)", DISPLAYED_BUILT_IN, cSIGNAL_QUALITY},
    };
    for (const Fixed& f : fixed) {
        String* text = new (std::nothrow) String(f.message < 0 ? "" : locale.get(f.message)->c_str());
        if (!text)
            return;
        text->append(f.suffix);
        // The text goes in first and its entry follows only on success. A text that could not be
        // appended is still owned here and is deleted.
        if (sensorTexts.append(text) != 0) {
            delete text;
            return;
        }
        sensorEntries.append(TimerTelemList(f.kind, 0, f.param));
    }
    // Runs its own editing bracket.
    appendTelemetry(model, sensorTexts, sensorEntries, LIST_SENSORS | LIST_SERVO_TELEMETRY);
}

// The order of the rows is fixed, because checkButtons shows and hides them by position, and
// spacers count too: name 0, gap 1, sensor 2, type 3, range 4, gap 5, filter 6, condition 7,
// duration 8, default 9. A row added in between shifts those after it.
void FormTelemetryControlEdit::buildMenu()
{
    rootFrame->clearComponents();

    auto* row = new BigRow(5);
    String name("[");
    name.append(nameText);
    name.append("]");
    row->addComponent(new Label(name, FONT_BOLD), 50);
    row->addComponent(new Label(*locale.get(cMESSAGE_LABEL), FONT_NORMAL), 55);
    labelBox = new Textbox(cLABEL_LENGTH, FONT_NORMAL);
    labelBox->setCallback(&FormTelemetryControlEdit::selectedIndexChanged, this);
    row->addComponent(labelBox, 110);
    row->addComponent(new Label(*locale.get(cMESSAGE_ENABLED), FONT_NORMAL), 70);
    enabledButton = new Buttonbox(&Images::RejectSmall);
    enabledButton->setCallback(&FormTelemetryControlEdit::selectedIndexChanged, this);
    row->addComponent(enabledButton, -1);
    rootFrame->addComponent(row);

    rootFrame->addComponent(new Spacer(-1, 3));

    auto* sensorRow = new Row(2);
    sensorRow->addComponent(new Label(*locale.get(cMESSAGE_SENSOR), FONT_BOLD), 100);
    sensorBox = new TelemetrySelectBox(sensorEntries, sensorTexts, FONT_BOLD, false);
    sensorBox->setCallback(&FormTelemetryControlEdit::selectedIndexChanged, this);
    sensorRow->addComponent(sensorBox, 210);
    rootFrame->addComponent(sensorRow);

    // The array is a member because the box is given a pointer to it. Position 1 must stay
    // proportional: setValues and store both test for it.
    typeOptions[0] = locale.get(cMESSAGE_SWITCH);
    typeOptions[1] = locale.get(cMESSAGE_PROPORTIONAL);
    auto* typeRow = new Row(2);
    typeRow->addComponent(new Label(*locale.get(cMESSAGE_CONTROL_TYPE), FONT_NORMAL), 150);
    typeBox = new Selectbox(typeOptions, 2, FONT_NORMAL, true);
    typeBox->setCallback(&FormTelemetryControlEdit::selectedIndexChanged, this);
    typeRow->addComponent(typeBox, 160);
    rootFrame->addComponent(typeRow);

    row = new BigRow(7);
    row->addComponent(new Label(*locale.get(cMESSAGE_RANGE), FONT_NORMAL), 70);
    minBox = wideBox(this);
    row->addComponent(minBox, cBOX_WIDTH);
    row->addComponent(new Label("", FONT_NORMAL), 20);
    centerBox = wideBox(this);
    row->addComponent(centerBox, cBOX_WIDTH);
    row->addComponent(new Label("", FONT_NORMAL), 20);
    maxBox = wideBox(this);
    row->addComponent(maxBox, cBOX_WIDTH);
    rangeUnit = new Label("", true, 0, FONT_NORMAL);
    row->addComponent(rangeUnit, cUNIT_WIDTH);
    rootFrame->addComponent(row);

    rootFrame->addComponent(new Spacer(-1, 8));

    auto* filterRow = new Row(2);
    filterRow->addComponent(new Label(*locale.get(cMESSAGE_FILTER), FONT_NORMAL), 200);
    filterBox = new Intbox(0, 10, 0, 1, 2, nullptr, FONT_NORMAL);
    filterBox->setCallback(&FormTelemetryControlEdit::selectedIndexChanged, this);
    filterRow->addComponent(filterBox, -1);
    rootFrame->addComponent(filterRow);

    row = new BigRow(6);
    row->addComponent(new Label(*locale.get(cMESSAGE_CONDITION), FONT_NORMAL), 85);
    conditionBox = new CharSelectbox(strCondition, 3, FONT_NORMAL);
    conditionBox->setCallback(&FormTelemetryControlEdit::selectedIndexChanged, this);
    row->addComponent(conditionBox, 60);
    thresholdBox = wideBox(this);
    row->addComponent(thresholdBox, cBOX_WIDTH);
    // The two bytes are the plus-minus sign in UTF-8; the box after it holds the tolerance.
    row->addComponent(new Label(", \xC2\xB1", true, 0, FONT_NORMAL), 24);
    toleranceBox = wideBox(this);
    row->addComponent(toleranceBox, cBOX_WIDTH);
    conditionUnit = new Label("", true, 0, FONT_NORMAL);
    row->addComponent(conditionUnit, cUNIT_WIDTH);
    rootFrame->addComponent(row);

    auto* durationRow = new Row(2);
    durationRow->addComponent(new Label(*locale.get(cMESSAGE_DURATION), FONT_NORMAL), 200);
    // Held in tenths: with one decimal, 0 to 250 reads as 0.0 to 25.0 seconds. The upper limit
    // also keeps the value within the unsigned char that store casts it to.
    durationBox = new Intbox(0, 250, 0, 1, 3, locale.get(cMESSAGE_SECONDS), FONT_NORMAL);
    durationBox->decimals = 1;
    durationBox->setCallback(&FormTelemetryControlEdit::selectedIndexChanged, this);
    durationRow->addComponent(durationBox, -1);
    rootFrame->addComponent(durationRow);

    auto* defaultRow = new Row(4);
    defaultRow->addComponent(new Label(*locale.get(cMESSAGE_DEFAULT), FONT_NORMAL), 70);
    // The limits of -100 and 100 fit the signed char in which store keeps the value.
    defaultBox = new Intbox(-100, 100, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    defaultBox->setCallback(&FormTelemetryControlEdit::selectedIndexChanged, this);
    defaultRow->addComponent(defaultBox, 65);
    defaultRow->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), true, 5, FONT_NORMAL), 110);
    // Starts without a switch item; setValues copies the control's own into it.
    switchBox = new Inputbox(nullptr, FONT_NORMAL);
    switchBox->setCallback(&FormTelemetryControlEdit::selectedIndexChanged, this);
    defaultRow->addComponent(switchBox, -1);
    rootFrame->addComponent(defaultRow);

    rootFrame->setFocus(true, ROW_NAME);
}

// Sets the boxes only, not the control. store reads the boxes afterwards, and that is how a new
// range gets into a proportional control.
void FormTelemetryControlEdit::setRange(int minimum, int center, int maximum)
{
    minBox->setValue(minimum, true);
    centerBox->setValue(center, true);
    maxBox->setValue(maximum, true);
}

// The hidden range of a switch control, ready for a change to proportional.
void FormTelemetryControlEdit::presetRange(unsigned int id, unsigned char param)
{
    // Stays at zeros for a receiver param that is not in the table, so the hidden boxes never keep
    // numbers of another sensor.
    SensorRange range{0, 0, 0};
    if (id == 0) {
        if (const ReceiverValue* r = receiverValue(param))
            range = r->range;
    } else {
        sensorTableRange(id, param, TABLE_LIMIT, range);
    }
    setRange(range.minimum, range.center, range.maximum);
}

// Fills the boxes from the control, leaving out the one in changed. The constructor passes
// setRanges as true to preset the hidden range boxes; store passes false, so that later changes do
// not reset them.
void FormTelemetryControlEdit::setValues(bool setRanges, FormComponent* changed)
{
    if (!control)
        return;
    // Keeps callbacks raised by the filling from reaching store, which would write half-filled
    // boxes to the control.
    filling = true;
    String unit;
    Model::startEditing();
    const TelemetryControl& c = *control;
    const bool proportional = (c.flags & TelemetryControl::FLAG_PROPORTIONAL) != 0;
    if (changed != enabledButton)
        enabledButton->image = (c.flags & TelemetryControl::FLAG_ENABLED) ? &Images::ConfirmSmall : &Images::RejectSmall;
    if (changed != labelBox)
        labelBox->text.assign(c.label);
    fillIndex(typeBox, proportional ? 1 : 0, changed);
    // Only the values of the current type are read. Apart from the preset range, the boxes of the
    // other type keep what they hold.
    if (proportional) {
        fillValue(minBox, c.proportional.minimum, changed);
        fillValue(centerBox, c.proportional.center, changed);
        fillValue(maxBox, c.proportional.maximum, changed);
        fillValue(filterBox, c.proportional.filter, changed);
    } else {
        if (changed != conditionBox) {
            // A stored condition above 2 is shown as the last option, so the index stays inside
            // strCondition: 5 becomes 2, "X = ".
            if (conditionBox->editing)
                conditionBox->show(static_cast<int>(std::min(c.binary.condition, 2u)));
            else
                conditionBox->setIndex(static_cast<int>(std::min(c.binary.condition, 2u)));
        }
        fillValue(thresholdBox, c.binary.threshold, changed);
        fillValue(toleranceBox, c.binary.band, changed);
        fillValue(durationBox, c.binary.hold, changed);
        if (setRanges)
            presetRange(c.sensorId, c.param);
    }
    fillValue(defaultBox, c.defaultPercent, changed);
    if (changed != switchBox)
        switchBox->item = c.switchItem;
    if (changed != sensorBox) {
        // Stays at 0, the "none" entry, when no listed sensor has the control's id and param. Both
        // must match, as one sensor id can occur with several params.
        int chosen = 0;
        for (unsigned int i = 0; i < sensorEntries.count(); ++i) {
            const TimerTelemList& e = sensorEntries[i];
            const DisplayedType kind = e.getType();
            if ((kind == DISPLAYED_TELEMETRY || kind == DISPLAYED_BUILT_IN) &&
                static_cast<unsigned int>(e.itemId) == c.sensorId && e.param == c.param) {
                chosen = static_cast<int>(i);
                break;
            }
        }
        sensorBox->setIndex(chosen);
    }
    if (c.sensorId != 0) {
        const Telemetry item = model->getTelemetryById(c.sensorId, c.param);
        if (isAbsent(item)) {
            unit.assign(*locale.get(cMESSAGE_NONE));
        } else {
            // The copy leaves out the last byte of the unit and the array starts as zeros, so the
            // text is terminated even if the unit fills its field.
            char text[sizeof item.unit] = {};
            std::copy(item.unit, item.unit + sizeof text - 1, text);
            appendStringFromVelabox(unit, text, (item.flags & Telemetry::FLAG_BUILT_IN) != 0);
        }
    } else if (c.param == cRECEIVER_VOLTAGE) {
        unit.assign(*locale.get(cMESSAGE_VOLT));
    } else if (c.param == cANTENNA) {
        unit.assign(" ");
    } else if (c.param == cSIGNAL_QUALITY) {
        unit.assign(*locale.get(cMESSAGE_PERCENT));
    }
    model->finishEditing(false);
    // The labels are set after the bracket is closed, from the local copy of the unit. A receiver
    // param without a case above leaves them empty.
    rangeUnit->setLabel(unit);
    conditionUnit->setLabel(unit);
    // Comes after finishEditing because setDecimals opens a bracket of its own.
    setDecimals(LIMIT);
    filling = false;
}

void FormTelemetryControlEdit::setDecimals(int limit)
{
    Model::startEditing();
    const int decimals = control ? control->decimals : 0;
    model->finishEditing(false);
    // All five boxes hold values of the same sensor, so they share limits and decimals. A sensor
    // with 9 decimals, say, is shown with 7.
    for (Intbox32* box : {minBox, centerBox, maxBox, thresholdBox, toleranceBox}) {
        box->min = -limit;
        box->max = limit;
        box->decimals = static_cast<int8_t>(std::min(decimals, cMAX_SHOWN_DECIMALS));
    }
}

void FormTelemetryControlEdit::checkButtons()
{
    if (!control)
        return;
    Model::startEditing();
    const bool enabled = (control->flags & TelemetryControl::FLAG_ENABLED) != 0;
    const bool proportional = (control->flags & TelemetryControl::FLAG_PROPORTIONAL) != 0;
    model->finishEditing(false);
    // Starts below the name row, so the button that enables the control stays reachable when
    // everything else is hidden.
    for (int i = ROW_GAP; i < rootFrame->getComponentsCount(); ++i) {
        bool shown = enabled;
        if (proportional && (i == ROW_CONDITION || i == ROW_DURATION))
            shown = false;
        // Range and filter belong to the proportional type, condition and duration to the switch
        // type; the remaining rows depend on the enabled flag alone.
        if (!proportional && (i == ROW_RANGE || i == ROW_FILTER))
            shown = false;
        rootFrame->getComponent(i)->setVisible(shown);
    }
}

void FormTelemetryControlEdit::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormTelemetryControlEdit*>(context);
    if (form->filling || !form->control)
        return;
    // Stays set while store runs, because takeSensor may write to the range boxes and their
    // callbacks would enter store again. store clears it before it calls setValues.
    form->filling = true;
    form->store(sender);
}

// Runs inside the bracket opened by store. It sets the sensor and decimals in the control, but
// puts the suggested range into the boxes, from where store takes it.
void FormTelemetryControlEdit::takeSensor(unsigned int id, unsigned char param)
{
    TelemetryControl& c = *control;
    c.sensorId = id;
    c.param = param;
    if (id == 0) {
        const ReceiverValue* r = receiverValue(param);
        c.decimals = r ? r->decimals : 0;
        // A receiver param outside the table gets 0 decimals and leaves the range boxes unchanged.
        if (r)
            setRange(r->range.minimum, r->range.center, r->range.maximum);
        return;
    }
    const Telemetry item = model->getTelemetryById(id, param);
    const unsigned char family = sensorFamily(id);
    // The decimals come from the live item if there is one, otherwise from the sensor table, where
    // param 1 is entry 0. Family 255 is treated as having no table, and the decimals are then 0.
    if (!isAbsent(item))
        c.decimals = item.decimals;
    else if (param != 0 && family != 255)
        c.decimals = static_cast<unsigned char>(ID_pointrange(family, static_cast<unsigned char>(param - 1)));
    else
        c.decimals = 0;
    SensorRange range{0, 0, 0};
    // Without a table range the boxes keep their numbers, which are then read with the new
    // decimals.
    if (param != 0 && sensorTableRange(id, param, TABLE_LIMIT, range))
        setRange(range.minimum, range.center, range.maximum);
}

void FormTelemetryControlEdit::store(FormComponent* changed)
{
    Model::startEditing();
    TelemetryControl& c = *control;
    // The button's selected flag is used as a click that is consumed here: clearing it makes one
    // press toggle the control once and not again on the next change of another box.
    if (enabledButton->selected) {
        enabledButton->selected = false;
        c.flags ^= TelemetryControl::FLAG_ENABLED;
        enabledButton->image = (c.flags & TelemetryControl::FLAG_ENABLED) ? &Images::ConfirmSmall : &Images::RejectSmall;
    }
    c.label.assign(labelBox->text);
    c.defaultPercent = static_cast<signed char>(defaultBox->selectedValue());
    c.switchItem = *switchBox->selectedSwitch();

    const int chosen = sensorBox->selectedIndex();
    if (chosen >= 0 && chosen < static_cast<int>(sensorEntries.count())) {
        const TimerTelemList& e = sensorEntries[static_cast<unsigned>(chosen)];
        const unsigned int id = static_cast<unsigned int>(e.itemId);
        // The sensor is taken over only when it really differs; otherwise each change of any box
        // would replace the user's range with the suggested one. This has to come before the range
        // boxes are read below.
        if (id != c.sensorId || e.param != c.param)
            takeSensor(id, e.param);
    }

    if (typeBox->selectedIndex() == 1)
        c.flags |= TelemetryControl::FLAG_PROPORTIONAL;
    else
        c.flags &= static_cast<unsigned char>(~TelemetryControl::FLAG_PROPORTIONAL);

    // Right after a change of type these values come from boxes that were hidden until now, which
    // is why presetRange prepares the range in advance.
    if (c.flags & TelemetryControl::FLAG_PROPORTIONAL) {
        c.proportional.filter = static_cast<unsigned char>(filterBox->selectedValue());
        // The three values go through orderRange, together with the box that changed, before any
        // of them is stored.
        SensorRange range{minBox->selectedValue(), centerBox->selectedValue(), maxBox->selectedValue()};
        orderRange(range, changed, minBox, centerBox, maxBox);
        c.proportional.minimum = range.minimum;
        c.proportional.center = range.center;
        c.proportional.maximum = range.maximum;
    } else {
        // No selection gives a negative index, which is stored as 0, the "X < " condition.
        c.binary.condition = static_cast<unsigned int>(std::max(0, conditionBox->selectedIndex()));
        c.binary.band = toleranceBox->selectedValue();
        c.binary.threshold = thresholdBox->selectedValue();
        c.binary.hold = static_cast<unsigned char>(durationBox->selectedValue());
    }
    // The bracket ends before setValues and checkButtons, as each of them opens its own.
    model->finishEditing(true);
    filling = false;
    setValues(false, changed);
    checkButtons();
}

void FormTelemetryControlEdit::printForm(DisplayAdapter* view)
{
    if (!control)
        return;
    // Flags and output are copied in a short bracket, closed here only if it was opened here, and
    // the drawing works on the copies.
    const bool opened = Model::startEditingIf();
    const unsigned char flags = control->flags;
    const short output = control->output;
    if (opened)
        model->finishEditing(false);
    if (!(flags & TelemetryControl::FLAG_ENABLED))
        return;
    setColor(view, CR_TEXT);
    view->line(4, 23, view->getWidth() - 5, 23);
    if (flags & TelemetryControl::FLAG_PROPORTIONAL)
        view->bitmap(Images::Vario.data, 88, 92, Images::Vario.width, 6, FONT_XOR);
    // The live output is drawn for both types as a relative value in brackets; the buffer is a
    // member and is reused on each draw.
    outputText.clear();
    outputText.append("(");
    outputText.int2string(Model::toRelative(output), 0, 4);
    outputText.append(")");
    view->string(137, 127, outputText, static_cast<Font_Enum>(FONT_MINI | FONT_XOR));
}

bool FormTelemetryControlEdit::buttonClicked(ButtonCode key, int)
{
    // Closing needs no saving, since store has already written each change to the model.
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}
