/*
 * Shows a fixed list of cMAX_OXN_PARAMS rows, where row, value box and model slot share one index.
 * buildMenu creates the rows from the slots, and timerCallback then updates the value boxes and
 * the delete key. After a slot is emptied or the chooser was opened, both run again in that order,
 * because the boxes are new and their visibility has to be set afresh.
 */
#include "screens/devices/FormOXNTelemetryModel.h"

#include "devices/OXNTelemetry.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/devices/FormOXNTelemetry.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_VALUE = 149;
constexpr int cMESSAGE_SENSOR = 370;
constexpr int cMESSAGE_TITLE = 693;
constexpr int cMESSAGE_PIN = 694;
constexpr short cVALUE_LIMIT = 32000;

// A slot counts as filled only if both device and pin are non-zero; either one at 0 makes it
// empty.
bool isChosen(const OXNParam& slot)
{
    return slot.deviceId != 0 && slot.pin != 0;
}

// Clamps before narrowing to short: 40000 becomes 32000, whereas a bare cast would wrap it to
// -25536. The limits equal those given to the Intbox.
short shownValue(const OXNParam& slot)
{
    const int v = slot.getValue();
    return static_cast<short>(v > cVALUE_LIMIT ? cVALUE_LIMIT : (v < -cVALUE_LIMIT ? -cVALUE_LIMIT : v));
}

} // namespace

// The frame comes before its callback and the rows. timerCallback runs last so that boxes without
// a value are hidden from the start.
FormOXNTelemetryModel::FormOXNTelemetryModel() : model(&config.model)
{
    setButtonIcon(2, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(locale.get(cMESSAGE_TITLE));
    auto* header = new Row(2);
    header->addComponent(new Label(*locale.get(cMESSAGE_SENSOR), FONT_BOLD), -1);
    header->addComponent(new Label(*locale.get(cMESSAGE_VALUE), true, 10, FONT_BOLD), -1);
    header->disableFocus(true);
    setFirstRow(header);
    setComponent(new Frame(320, 185, 5, true, true));
    rootFrame->setCallback(&FormOXNTelemetryModel::frameIndexChanged, this);
    buildMenu();
    checkButtons();
    timerCallback();
}

FormOXNTelemetryModel::~FormOXNTelemetryModel()
{
    Form::enableLuaLoad(0);
}

Form* FormOXNTelemetryModel::instance(void*)
{
    return new FormOXNTelemetryModel();
}

void FormOXNTelemetryModel::buildMenu()
{
    const int remembered = rootFrame->getFocusIndex();
    rootFrame->clearComponents();
    valueBoxes.clear();
    String text;
    Model::startEditing();
    // Empty slots get a row as well, with no device text, so the focus index can be used as the
    // slot number. Numbers on screen start at 1: slot 0 is shown as "1)".
    for (unsigned char i = 0; i < cMAX_OXN_PARAMS; ++i) {
        const OXNParam& slot = *model->getOXNTelemetryParam(i);
        auto* row = new Row(4);
        text.clear();
        text.int2string(i + 1);
        text.append(")");
        row->addComponent(new Label(text, true, 5, FONT_BOLD), 30);
        text.clear();
        if (isChosen(slot)) {
            appendOXNDeviceName(text, slot.deviceId, " ", " ...  ");
            text.append(*locale.get(cMESSAGE_PIN));
            text.append(' ');
            text.int2string(slot.pin);
        }
        row->addComponent(new Label(text, FONT_NORMAL), 110);
        row->addComponent(new Label(slot.label, FONT_NORMAL), 90);
        auto* box = new Intbox(-cVALUE_LIMIT, cVALUE_LIMIT, shownValue(slot), 1, 0, nullptr, FONT_NORMAL);
        box->decimals = static_cast<int8_t>(slot.decimals);
        box->setToAppend(slot.unit);
        // The box only displays a value, so it takes no focus; selection works on whole rows.
        box->disableFocus(true);
        box->hideIcon = 1;
        row->addComponent(box, 80);
        rootFrame->addComponent(row);
        valueBoxes.append(box);
    }
    model->finishEditing(false);
    const int last = rootFrame->getComponentsCount() - 1;
    rootFrame->setFocusBack(true, remembered < 0 ? 0 : (remembered > last ? last : remembered));
}

void FormOXNTelemetryModel::frameIndexChanged(void* context, FormComponent*)
{
    static_cast<FormOXNTelemetryModel*>(context)->checkButtons();
}

// Restyles the delete key for the focused row. Focus outside the slots, such as -1, is caught
// before the model is read and gives the alternate style.
void FormOXNTelemetryModel::checkButtons()
{
    const int focused = rootFrame->getFocusIndex();
    bool enabled = false;
    if (focused >= 0 && focused < cMAX_OXN_PARAMS) {
        Model::startEditing();
        enabled = isChosen(*model->getOXNTelemetryParam(static_cast<unsigned char>(focused)));
        model->finishEditing(false);
    }
    setButtonIcon(2, &Images::Delete, enabled ? BUTTON_ICON : BUTTON_ICON_ALT);
}

bool FormOXNTelemetryModel::timerCallback()
{
    Model::startEditing();
    for (unsigned i = 0; i < valueBoxes.count() && i < cMAX_OXN_PARAMS; ++i) {
        const OXNParam& slot = *model->getOXNTelemetryParam(static_cast<unsigned char>(i));
        Intbox* box = valueBoxes[i];
        // Hides the box instead of showing a stale or zero number. It becomes visible again on the
        // first pass where the slot has a value.
        if (slot.age == OXNParam::cNO_VALUE) {
            box->setVisible(false);
            continue;
        }
        box->setValue(shownValue(slot), true);
        box->setVisible(true);
    }
    model->finishEditing(false);
    checkButtons();
    return true;
}

bool FormOXNTelemetryModel::buttonClicked(ButtonCode key, int)
{
    const int focused = rootFrame->getFocusIndex();
    switch (key) {
    case KEY_3: {
        if (focused < 0 || focused >= cMAX_OXN_PARAMS)
            return false;
        const unsigned char index = static_cast<unsigned char>(focused);
        Model::startEditing();
        // The key is greyed on an empty slot.
        const bool chosen = isChosen(*model->getOXNTelemetryParam(index));
        // Emptying means overwriting with a default OXNParam. An already empty slot is left alone,
        // and finishEditing then gets false.
        if (chosen)
            model->setOXNTelemetryParam(index, OXNParam());
        model->finishEditing(chosen);
        buildMenu();
        timerCallback();
        return true;
    }
    case KEY_ENTER:
        if (focused < 0 || focused >= cMAX_OXN_PARAMS)
            return false;
        if (FormManager* manager = FormManager::instance(nullptr)) {
            auto* chooser = new FormOXNTelemetry(model, static_cast<unsigned char>(focused));
            // A non-zero result means the chooser was not taken over, so it is deleted here;
            // otherwise this form must not touch it again.
            if (manager->addForm(chooser, true) != 0)
                delete chooser;
        }
        // The slot may have been filled by the chooser, which changes its labels, unit and
        // decimals, so updating the value boxes alone would not do.
        buildMenu();
        timerCallback();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}
