/*
 * Edits one model's logging options through a page of widgets that write straight through to the
 * model. The constructor builds the rows, then loads the model's values into them; after that a
 * change in one of the boxes copies the whole page back. Closing therefore has nothing left to
 * save, and Esc does not undo an edit. With a null model the page still shows, but neither loads
 * nor stores values.
 */
#include "screens/devices/FormSensorTransmitter.h"

#include "base/String.h"
#include "model/Model.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_CONTROL = 133;
constexpr int cMESSAGE_TITLE = 572;
constexpr int cMESSAGE_LOG_ALARMS = 573;
constexpr int cMESSAGE_LOG_CONTROLS = 574;
constexpr int cHELP_PAGE = 60;

} // namespace

FormSensorTransmitter::FormSensorTransmitter(Model* m)
    : model(m), alarmsBox(nullptr), controlBoxes{}, filling(false)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    // The rows come first because setValues() writes into boxes that buildMenu() creates.
    buildMenu();
    setValues();
}

FormSensorTransmitter::~FormSensorTransmitter() = default;

void FormSensorTransmitter::buildMenu()
{
    rootFrame->clearComponents();
    auto* alarms = new Row(2);
    alarms->addComponent(new Label(*locale.get(cMESSAGE_LOG_ALARMS), FONT_NORMAL), 240);
    alarmsBox = new Selectbox(locale.noYesOptions, 2, FONT_NORMAL, true);
    alarmsBox->setCallback(&FormSensorTransmitter::selectedIndexChanged, this);
    alarms->addComponent(alarmsBox, -1);
    rootFrame->addComponent(alarms);
    rootFrame->addComponent(new Spacer(-1, 8));
    rootFrame->addComponent(new Label(*locale.get(cMESSAGE_LOG_CONTROLS), FONT_BOLD));

    for (int n = 0; n < CONTROL_COUNT; ++n) {
        auto* row = new Row(3);
        String number;
        number.int2string(n + 1);
        number.append(")");
        row->addComponent(new Label(number, true, 10, FONT_BOLD), 50);
        row->addComponent(new Label(*locale.get(cMESSAGE_CONTROL), FONT_NORMAL), 150);
        // The box starts without a switch item, since the model may be null; setValues() supplies
        // it.
        controlBoxes[n] = new Inputbox(nullptr, FONT_NORMAL);
        controlBoxes[n]->setCallback(&FormSensorTransmitter::selectedIndexChanged, this);
        row->addComponent(controlBoxes[n], -1);
        rootFrame->addComponent(row);
    }
    rootFrame->setFocus(true, 0);
}

void FormSensorTransmitter::setValues()
{
    if (!model)
        return;
    // While this is set, selectedIndexChanged() returns at once, so a half-loaded page cannot
    // overwrite the model's values.
    filling = true;
    Model::startEditing();
    alarmsBox->setIndex((model->logFlags & Model::LOG_ALARMS) ? 1 : 0);
    for (int n = 0; n < CONTROL_COUNT; ++n)
        controlBoxes[n]->item = model->logControls[n];
    // Loading leaves the model as it was, hence false here; the storing path passes true.
    model->finishEditing(false);
    filling = false;
}

// One handler serves the alarm box and the control boxes. It ignores the sender and stores the
// full page, so a new box has to be handled both here and in setValues().
void FormSensorTransmitter::selectedIndexChanged(void* context, FormComponent*)
{
    auto* form = static_cast<FormSensorTransmitter*>(context);
    if (form->filling || !form->model)
        return;
    Model* model = form->model;
    Model::startEditing();
    if (form->alarmsBox->selectedIndex() == 1)
        model->logFlags |= Model::LOG_ALARMS;
    else
        model->logFlags &= static_cast<uint8_t>(~Model::LOG_ALARMS);
    for (int n = 0; n < CONTROL_COUNT; ++n)
        model->logControls[n] = form->controlBoxes[n]->item;
    model->finishEditing(true);
}

bool FormSensorTransmitter::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}
