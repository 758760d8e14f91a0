/*
 * Lists the receiver values and the telemetry items of a model, each with two on/off buttons and a
 * priority choice, and writes a change straight into the model. buildMenu() creates the widgets
 * and keeps one record in rows for each value line. A widget's callback reaches changed(), which
 * finds the record by the widget's address and from it the value to alter. The filling flag holds
 * callbacks off while the widgets are being set up.
 */
#include "screens/sound/FormVoiceSensors.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <cstring>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_VOLTAGE_RX = 258;
constexpr int cMESSAGE_SENSOR = 370;
constexpr int cMESSAGE_REPEAT = 374;
constexpr int cMESSAGE_ANTENNA = 377;
constexpr int cMESSAGE_TITLE = 475;
constexpr int cMESSAGE_TRIGGER = 479;
constexpr int cMESSAGE_PRIORITY = 480;
constexpr int cMESSAGE_LOW = 481;
constexpr int cHELP_PAGE = 90;
constexpr unsigned char cDATE_TIME = 5;
constexpr unsigned char cGPS = 9;

const Image* toggleImage(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

Buttonbox* toggleButton(bool on, void* context)
{
    auto* button = new Buttonbox(toggleImage(on));
    button->setCallback(&FormVoiceSensors::selectedIndexChanged, context);
    return button;
}

void labelText(String& text, const Telemetry& item)
{
    // One byte more than the field, zeroed, so that a label filling the whole field still ends in
    // a null.
    char label[sizeof item.label + 1] = {};
    std::memcpy(label, item.label, sizeof item.label);
    loadStringFromVelabox(text, label);
}

} // namespace

// A null model stands for the one in config. The priority texts and the frame must be ready before
// buildMenu(), which uses both.
FormVoiceSensors::FormVoiceSensors(Model* m) : model(m ? m : &config.model), filling(false)
{
    for (int i = 0; i < 3; ++i) {
        // Three consecutive message ids, 481 to 483, give the choices for priorities 0 to 2, so
        // their order must follow the stored number.
        priorityTexts[i].assign(*locale.get(cMESSAGE_LOW + i));
        priorityOptions[i] = &priorityTexts[i];
    }
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(4, locale.get(cMESSAGE_OK));
    auto* header = new Row(4);
    // The column widths add up to 310, as do those in addValueRow(): 90+70+70+80 here,
    // 100+60+60+90 there.
    header->addComponent(new Label(*locale.get(cMESSAGE_SENSOR), FONT_BOLD), 90);
    header->addComponent(new Label(*locale.get(cMESSAGE_REPEAT), FONT_NORMAL), 70);
    header->addComponent(new Label(*locale.get(cMESSAGE_TRIGGER), FONT_NORMAL), 70);
    header->addComponent(new Label(*locale.get(cMESSAGE_PRIORITY), FONT_NORMAL), 80);
    header->disableFocus(true);
    setFirstRow(header);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
}

FormVoiceSensors::~FormVoiceSensors() = default;

// A date-time item is dropped only when its decimals are not 0. An item with param 0 stays if its
// data type is not 0, and isHeading() then makes it a heading.
bool FormVoiceSensors::isListed(const Telemetry& item)
{
    if (item.dataType == cGPS || (item.dataType == cDATE_TIME && item.decimals != 0))
        return false;
    return !(item.param == 0 && item.dataType == 0);
}

bool FormVoiceSensors::isHeading(const Telemetry& item)
{
    return item.param == 0;
}

// row arrives by value with its kind and key set; the widget pointers are filled in here and the
// finished copy is stored for changed() to search.
void FormVoiceSensors::addValueRow(const String& label, ValueRow row, bool repeat, bool trigger, int priority)
{
    auto* line = new Row(4);
    line->addComponent(new Label(label, FONT_NORMAL), 100);
    row.repeat = toggleButton(repeat, this);
    line->addComponent(row.repeat, 60);
    row.trigger = toggleButton(trigger, this);
    line->addComponent(row.trigger, 60);
    row.priority = new Selectbox(priorityOptions, 3, FONT_NORMAL, true);
    // A priority outside 0 to 2 shows as choice 0, so 3 looks like 0, while the stored value is
    // left alone. The callback is attached only after this.
    row.priority->setIndex(priority >= 0 && priority < 3 ? priority : 0);
    row.priority->setCallback(&FormVoiceSensors::selectedIndexChanged, this);
    line->addComponent(row.priority, 90);
    rootFrame->addComponent(line);
    rows.append(row);
}

void FormVoiceSensors::buildMenu()
{
    filling = true;
    rootFrame->clearComponents();
    rows.clear();
    String text;
    Model::startEditing();
    const VoiceConfig* voice = model->getVoiceConfig();
    for (int which = VoiceConfig::RX_VOLTAGE; which <= VoiceConfig::RX_ANTENNA2; ++which) {
        if (which == VoiceConfig::RX_VOLTAGE) {
            text.assign(*locale.get(cMESSAGE_VOLTAGE_RX));
        } else {
            text.assign(*locale.get(cMESSAGE_ANTENNA));
            text.append(which == VoiceConfig::RX_ANTENNA1 ? " 1" : " 2");
        }
        ValueRow row;
        row.kind = ROW_RECEIVER;
        row.param = static_cast<uint8_t>(which);
        addValueRow(text, row, voice->getReceiverRepeat(which), voice->getReceiverTrigger(which),
                    voice->getReceiverPriority(which));
    }
    Vector<Telemetry>& store = model->telemetry;
    if (!store.isSorted())
        store.sort();
    for (const Telemetry& item : store) {
        if (!isListed(item))
            continue;
        labelText(text, item);
        if (isHeading(item)) {
            rootFrame->addComponent(new Spacer(-1, 8));
            rootFrame->addComponent(new Label(text, FONT_BOLD));
            continue;
        }
        ValueRow row;
        row.kind = ROW_TELEMETRY;
        // The record keeps id and param rather than a pointer to the item; changed() looks the
        // item up afresh.
        row.id = item.id;
        row.param = item.param;
        addValueRow(text, row, (item.flags & Telemetry::FLAG_REPEAT) != 0, (item.flags & Telemetry::FLAG_TRIGGER) != 0,
                    item.priority);
    }
    model->finishEditing(false);
    rootFrame->setFocus(true, 0);
    filling = false;
}

void FormVoiceSensors::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormVoiceSensors*>(context);
    if (!form->filling)
        form->changed(sender);
}

void FormVoiceSensors::changed(FormComponent* sender)
{
    ValueRow* row = nullptr;
    for (ValueRow& r : rows) {
        if (r.repeat == sender || r.trigger == sender || r.priority == sender) {
            row = &r;
            break;
        }
    }
    if (!row)
        return;
    const bool isButton = sender != row->priority;
    // Meaningful only for the two buttons; for the priority box isButton is false and button is
    // not used.
    auto* button = static_cast<Buttonbox*>(sender);
    // Pressing one button of a row calls its neighbour too: only the pressed one acts.
    if (isButton) {
        if (!button->selected)
            return;
        // Left set, this mark would make the button act again when its neighbour is pressed. The
        // on/off state itself lives in the model and shows as the image.
        button->selected = false;
    }
    const bool repeat = sender == row->repeat;
    Model::startEditing();
    bool on = false;
    bool written = true;
    if (row->kind == ROW_RECEIVER) {
        VoiceConfig* voice = model->getVoiceConfig();
        if (!isButton) {
            voice->setReceiverPriority(row->param, row->priority->selectedIndex());
        } else if (repeat) {
            on = !voice->getReceiverRepeat(row->param);
            voice->setReceiverRepeat(row->param, on);
        } else {
            on = !voice->getReceiverTrigger(row->param);
            voice->setReceiverTrigger(row->param, on);
        }
    } else if (Telemetry* item = model->getTelemetryByIdPtr(row->id, row->param, nullptr)) {
        if (!isButton) {
            item->priority = row->priority->selectedIndex();
        } else {
            const unsigned char bit = repeat ? Telemetry::FLAG_REPEAT : Telemetry::FLAG_TRIGGER;
            // Flips just this bit: with flags 3 and bit 2 the result is 1, and on becomes false.
            item->flags = static_cast<unsigned char>(item->flags ^ bit);
            on = (item->flags & bit) != 0;
        }
    } else {
        // The item was not found in the model: the edit still has to be closed, but as unchanged,
        // and the image stays.
        written = false;
    }
    model->finishEditing(written);
    if (written && isButton)
        button->image = toggleImage(on);
}

bool FormVoiceSensors::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}

void FormVoiceSensors::printForm(DisplayAdapter*) {}
