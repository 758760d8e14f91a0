/*
 * Edits the source of one device command: a control, an output channel or a constant. The
 * constructor reads what kind of command it is and builds one row per setting, setValues loads the
 * model's values into the boxes, and checkButtons shows the rows that suit the kind and the chosen
 * source. Changes go straight to the model through the two callbacks, so there is nothing to
 * confirm or take back on leaving. The command is looked up by index on each access, and a missing
 * one is skipped.
 */
#include "screens/devices/FormInputDeviceboxEdit.h"

#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "model/ModelServo.h"
#include "screens/devices/FormDevices.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <cstring>
#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_NONE = 25;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_MODE = 38;
constexpr int cMESSAGE_CONTROL = 133;
constexpr int cMESSAGE_VALUE = 149;
constexpr int cMESSAGE_CHANNEL = 243;
constexpr int cMESSAGE_CONSTANT = 301;
constexpr int cMESSAGE_TITLE = 559;
constexpr int cLABEL_WIDTH = 150;

// The fixed label width lines up the boxes of all four rows.
Row* boxRow(int message, FormComponent* box)
{
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(message), FONT_NORMAL), cLABEL_WIDTH);
    row->addComponent(box, -1);
    return row;
}

} // namespace

FormInputDeviceboxEdit::FormInputDeviceboxEdit(Model* m, int i)
    : model(m), index(i), enableSwitch(false), proportional(false), confirm(false), settingValues(false),
      modeTexts{locale.get(cMESSAGE_CONTROL), locale.get(cMESSAGE_CHANNEL), locale.get(cMESSAGE_CONSTANT)}
{
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(locale.get(cMESSAGE_TITLE));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);
    frame->addComponent(new Spacer(-1, 4));

    Model::startEditing();
    const DeviceControlCommand* command = model->getDeviceCommand(index);
    // Without a command the three flags stay false, and checkButtons then hides all source rows.
    if (command) {
        String heading;
        if (const Device* device = Model::getDeviceStruct()->getDeviceById(command->deviceId))
            FormDevices::appendName(*device, heading);
        FormDevices::appendBracketedId(command->deviceId, heading, " [ ", " ]");
        frame->addComponent(new Label(heading, FONT_BOLD));
        // The text is copied into a member, since setTitle is given its address and the command is
        // only looked at inside this bracket.
        titleText.assign(command->text);
        setTitle(&titleText);
        enableSwitch = command->isEnableSwitch();
        proportional = command->isProportional();
        confirm = command->isConfirm();
    }
    const int outputs = (model->outputFlags & Model::OUTPUT_24_CHANNELS) ? 24 : 16;
    // Runs to outputs inclusive, as entry 0 means no channel: 16 outputs give 17 names. Entry k
    // names servo k - 1, so a stored channel of 3 is servo index 2.
    for (int k = 0; k <= outputs; ++k) {
        auto* name = new (std::nothrow) String();
        // Running out of memory shortens the list of names and does not stop the form from
        // opening.
        if (!name)
            break;
        if (k == 0) {
            name->assign(*locale.get(cMESSAGE_NONE));
        } else {
            ModelServo* servo = model->getServo(k - 1);
            ModelServo::setServoLabel(model, servo ? servo->code : -1, k - 1, name);
        }
        if (channelNames.append(name) != 0) {
            // A name that was not appended is not reached by the destructor, so it is freed here.
            delete name;
            break;
        }
    }
    model->finishEditing(false);

    frame->addComponent(new Spacer(-1, 8));
    modeBox = new Selectbox(modeTexts, 3, FONT_NORMAL, true);
    modeBox->dialogMode = 1;
    modeBox->setCallback(frameIndexChanged, this);
    SwitchItem none;
    controlBox = new Inputbox(&none, FONT_NORMAL);
    controlBox->setCallback(selectedIndexChanged, this);
    // The box is given the array inside channelNames, so that list must be complete by now and
    // must not change afterwards.
    channelBox = new Selectbox(channelNames.begin(), static_cast<int>(channelNames.count()), FONT_NORMAL, true);
    channelBox->dialogMode = 1;
    channelBox->setCallback(selectedIndexChanged, this);
    valueBox = new Intbox(-125, 125, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    valueBox->setCallback(selectedIndexChanged, this);
    modeRow = boxRow(cMESSAGE_MODE, modeBox);
    controlRow = boxRow(cMESSAGE_CONTROL, controlBox);
    channelRow = boxRow(cMESSAGE_CHANNEL, channelBox);
    valueRow = boxRow(cMESSAGE_VALUE, valueBox);
    frame->addComponent(modeRow);
    frame->addComponent(controlRow);
    frame->addComponent(channelRow);
    frame->addComponent(valueRow);
    // Both calls use the boxes and rows made above, so they come after them; the focus is set
    // last, when it is settled which rows are visible.
    setValues();
    checkButtons();
    frame->setFocus(true, 0);
}

// The form owns the channel names. The entries of modeTexts belong to the locale and are not
// freed.
FormInputDeviceboxEdit::~FormInputDeviceboxEdit()
{
    for (String* name : channelNames)
        delete name;
}

void FormInputDeviceboxEdit::setValues()
{
    // Stops the callbacks while the boxes are being loaded. Otherwise setting valueBox could store
    // the channel box's old index in the command before that box was loaded.
    settingValues = true;
    Model::startEditing();
    if (const DeviceControlCommand* command = model->getDeviceCommand(index)) {
        controlBox->item = command->control;
        valueBox->setValue(command->constant, true);
        channelBox->setIndex(command->channel);
        modeBox->setIndex(command->sourceType);
    }
    model->finishEditing(false);
    settingValues = false;
}

// Distinguishes three kinds: not an enable switch leaves no choice at all, a proportional command
// offers all three sources, and any other enable switch takes a control only.
void FormInputDeviceboxEdit::checkButtons()
{
    // Stays -1 if the command is gone, which matches no source, so a proportional form then shows
    // none of the three source rows.
    int type = -1;
    Model::startEditing();
    if (const DeviceControlCommand* command = model->getDeviceCommand(index))
        type = command->sourceType;
    model->finishEditing(false);

    if (!enableSwitch) {
        modeBox->setOptions(modeTexts, 0);
        modeRow->disableFocus(true);
        controlRow->setVisible(false);
        channelRow->setVisible(false);
        valueRow->setVisible(false);
        return;
    }
    if (proportional) {
        modeBox->setOptions(modeTexts, 3);
        // Selected again from the model after the options were replaced.
        modeBox->setIndex(type);
        modeRow->disableFocus(false);
        controlRow->setVisible(type == DeviceControlCommand::SOURCE_CONTROL);
        channelRow->setVisible(type == DeviceControlCommand::SOURCE_CHANNEL);
        valueRow->setVisible(type == DeviceControlCommand::SOURCE_CONSTANT);
        return;
    }
    modeBox->setOptions(modeTexts, 1);
    modeRow->disableFocus(true);
    controlRow->setVisible(true);
    channelRow->setVisible(false);
    valueRow->setVisible(false);
}

// Called when the mode box changes. checkButtons runs after the bracket is closed, because it
// opens its own, and swaps in the row of the new source.
void FormInputDeviceboxEdit::frameIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormInputDeviceboxEdit*>(context);
    if (self->settingValues)
        return;
    Model::startEditing();
    if (DeviceControlCommand* command = self->model->getDeviceCommand(self->index))
        command->sourceType = static_cast<uint8_t>(self->modeBox->selectedIndex());
    self->model->finishEditing(true);
    self->checkButtons();
}

// Shared by the control, channel and value boxes and stores all three each time. Hidden boxes hold
// the values setValues loaded, so their settings survive a change of source.
void FormInputDeviceboxEdit::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormInputDeviceboxEdit*>(context);
    if (self->settingValues)
        return;
    Model::startEditing();
    if (DeviceControlCommand* command = self->model->getDeviceCommand(self->index)) {
        command->control = *self->controlBox->selectedSwitch();
        // The chosen control may carry proportional flags; for a command that only switches, both
        // are cleared and the other flags are kept.
        if (!command->isProportional())
            command->control.flags &=
                static_cast<unsigned char>(~(SwitchItem::FLAG_PROPORTIONAL | SwitchItem::FLAG_PROPORTIONAL_ALLOWED));
        // The box's range of -125 to 125 fits into the int8_t, so the cast loses nothing.
        command->constant = static_cast<int8_t>(self->valueBox->selectedValue());
        const int channel = self->channelBox->selectedIndex();
        // No selection, a negative index, is stored as 0, the entry for no channel; cast directly,
        // -1 would become 255.
        command->channel = static_cast<uint8_t>(channel < 0 ? 0 : channel);
    }
    self->model->finishEditing(true);
}

// Both keys only close the form, as the callbacks have already stored each change.
bool FormInputDeviceboxEdit::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}
