/*
 * Shows the model's device commands as frame rows and keeps two lists, rowBoxes and rowCommands,
 * in step with those rows. buildMenu creates rows and lists together, timerCallback refreshes the
 * live values through them, and commandIndex turns the focused row back into a model index for
 * deleting and editing. New boxes carry no values yet, so buildMenu is followed by a timerCallback
 * call wherever it is used.
 */
#include "screens/devices/FormInputDevicebox.h"

#include "devices/DeviceStruct.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/devices/FormDevices.h"
#include "screens/devices/FormInputDeviceboxEdit.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"

#include <cstring>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_EDIT = 12;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cMESSAGE_TITLE = 559;
constexpr int cMESSAGE_FULL = 560;

// Gives "..." for a device that is not found, so its commands still get a heading. Called inside
// the caller's editing bracket.
void deviceHeading(unsigned id, String& out)
{
    const Device* device = Model::getDeviceStruct()->getDeviceById(id);
    if (!device) {
        out.assign("...");
        return;
    }
    out.clear();
    FormDevices::appendName(*device, out);
}

} // namespace

FormInputDevicebox::FormInputDevicebox(Command* given) : model(&config.model), command(given), focusIndex(-1)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setButtonIcon(2, &Images::Delete);
    setButtonText(3, locale.get(cMESSAGE_EDIT));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    // Moving the focus between headings and commands changes which buttons apply, so the frame
    // reports it to checkButtons.
    rootFrame->setCallback([](void* self, FormComponent*) { static_cast<FormInputDevicebox*>(self)->checkButtons(); },
                           this);
    if (command) {
        Model::startEditing();
        int index = -1;
        // When the command cannot be added, index goes back to -1 and the form opens without a
        // chosen row.
        if (model->addDeviceCommand(command, &index) != 0) {
            setStatusMessage(locale.get(cMESSAGE_FULL), 2);
            index = -1;
        }
        focusIndex = index;
        model->finishEditing(true);
    }
    buildMenu();
    timerCallback();
}

FormInputDevicebox::~FormInputDevicebox() = default;

void FormInputDevicebox::buildMenu()
{
    Frame* frame = rootFrame;
    int focus = frame->getFocusIndex();
    frame->setFocus(false);
    frame->clearComponents();
    // Cleared together with the components, because rowBoxes points at boxes inside the removed
    // rows.
    rowBoxes.clear();
    rowCommands.clear();

    Model::startEditing();
    bool first = true;
    uint32_t previous = 0;
    for (int i = 0;; ++i) {
        const DeviceControlCommand* c = model->getDeviceCommand(i);
        if (!c)
            break;
        // A heading is added where the device id changes, so only neighbouring commands share one.
        // Ids 7, 7, 9 give rowCommands -1, 0, 1, -1, 2. The first flag is needed because a first
        // id of 0 would equal the starting value of previous.
        if (first || c->deviceId != previous) {
            String heading;
            deviceHeading(c->deviceId, heading);
            frame->addComponent(new Label(heading, FONT_BOLD));
            rowBoxes.append(nullptr);
            rowCommands.append(-1);
            first = false;
            previous = c->deviceId;
        }
        auto* row = new Row(4);
        String number;
        number.int2string(i + 1);
        row->addComponent(new Label(number, true, 5, FONT_NORMAL), 40);
        auto* box = new InputDevicebox(nullptr, FONT_NORMAL);
        box->disableFocus(true);
        row->addComponent(box, 50);
        row->addComponent(new Label(c->text, FONT_NORMAL), 190);
        row->addComponent(new Label(">>", FONT_BOLD), 30);
        if (i == focusIndex) {
            // The count before the row is added is that row's index: in the example above, command
            // 2 lands on row 4. focusIndex is then used up, so later rebuilds keep the current
            // position.
            focus = frame->getComponentsCount();
            focusIndex = -1;
        }
        frame->addComponent(row);
        rowBoxes.append(box);
        rowCommands.append(i);
    }
    model->finishEditing(false);

    // After a deletion the old position can lie past the last row. setFocus is used only when
    // setFocusBack reports that it found no place.
    const int start = focus < 0 ? 0 : focus;
    if (!frame->setFocusBack(true, start))
        frame->setFocus(true, start);
    frame->disableAnimating();
}

int FormInputDevicebox::commandIndex(int row) const
{
    if (row < 0 || row >= static_cast<int>(rowCommands.count()))
        return -1;
    return rowCommands[static_cast<unsigned>(row)];
}

// Looks each command up again by index and skips rows without a box or whose command no longer
// exists.
bool FormInputDevicebox::timerCallback()
{
    Model::startEditing();
    for (unsigned row = 0; row < rowBoxes.count(); ++row) {
        InputDevicebox* box = rowBoxes[row];
        DeviceControlCommand* c = model->getDeviceCommand(rowCommands[row]);
        if (!box || !c)
            continue;
        char label[32] = {};
        c->getDescription(label);
        // Copied only if the text fits with its closing zero; a longer one leaves the box's
        // previous description in place.
        if (std::strlen(label) < sizeof box->description)
            std::memcpy(box->description, label, sizeof box->description);
        box->rawValue = c->getRawValue();
    }
    model->finishEditing(false);
    checkButtons();
    return false;
}

void FormInputDevicebox::checkButtons()
{
    const bool onCommand = commandIndex(rootFrame->getFocusIndex()) >= 0;
    setButtonIcon(2, &Images::Delete, onCommand ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonText(3, locale.get(cMESSAGE_EDIT), onCommand ? BUTTON_TEXT : BUTTON_TEXT_ALT);
}

// The question is asked only when a command row is focused. The menu is rebuilt even if the
// deletion fails, so the rows match the model either way.
void FormInputDevicebox::deleteFocused()
{
    const int index = commandIndex(rootFrame->getFocusIndex());
    if (index < 0 || askYesNo(locale.get(cMESSAGE_REALLY_DELETE), nullptr) != 1)
        return;
    Model::startEditing();
    const int result = model->deleteDeviceCommand(index);
    model->finishEditing(true);
    if (result != 0)
        setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), 3);
    buildMenu();
    timerCallback();
}

// The editor gets the index and looks the command up itself. No rebuild is needed afterwards: it
// changes the source settings, which timerCallback reads again, and not the text or device shown
// in the rows.
void FormInputDevicebox::editFocused()
{
    const int index = commandIndex(rootFrame->getFocusIndex());
    if (index < 0)
        return;
    Model::startEditing();
    const bool listed = model->getDeviceCommand(index) != nullptr;
    // The editing bracket is closed before the editor opens, as the editor opens its own.
    model->finishEditing(true);
    if (!listed)
        return;
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormInputDeviceboxEdit(model, index), true);
}

bool FormInputDevicebox::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_3:
        deleteFocused();
        return true;
    case KEY_4:
    // On a heading the key is still consumed, though editFocused then does nothing.
    case KEY_ENTER:
        editFocused();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}
