/*
 * Sets up trainer operation, receiver pairing and the table that links functions and emulated
 * controls to trainer channels. buildMenu creates the rows once, and applyVisibility then shows
 * those that the chosen mode needs. Most edits end in selectedIndexChanged, which copies the
 * widgets back into the model; the pairing and option buttons go to buttonIndexChanged instead.
 * timerCallback refreshes the pairing pictures and printForm feeds the bars. When transmission is
 * off the frame is hidden and printForm draws an offline picture. The widget vectors are shared by
 * function and control rows, so the order of appending matters.
 */
#include "screens/system/FormTrainer.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormSelectbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_MODE = 38;
constexpr int cMESSAGE_TITLE = 78;
constexpr int cMESSAGE_CONTROL = 133;
constexpr int cMESSAGE_FUNCTION = 142;
constexpr int cMESSAGE_VALUE = 149;
constexpr int cMESSAGE_TRAINER_SWITCH = 239;
constexpr int cMESSAGE_ENABLED = 242;
constexpr int cMESSAGE_CHANNEL = 243;
constexpr int cMESSAGE_PAIR_PRIMARY = 436;
constexpr int cMESSAGE_PAIR_SECONDARY = 437;
constexpr int cMESSAGE_UNREGISTERED_RX = 439;
constexpr int cMESSAGE_DISABLE_TRANSMISSION = 487;
constexpr int cMESSAGE_ALARM_AT = 488;
constexpr int cMESSAGE_FIRST_ALARM = 489;
constexpr int cMESSAGE_EMULATED_CONTROLS = 493;
constexpr int cMESSAGE_24_CHANNELS = 663;
constexpr int cMESSAGE_BACKUP_900 = 677;
constexpr int cMESSAGE_PAIR_900 = 678;
constexpr int cMESSAGE_MIX = 701;
constexpr int cMESSAGE_REPLACE = 702;
constexpr int cHELP_PAGE = 1;
constexpr int cSTATUS_SECONDS = 3;
constexpr int cTICK_MS = 100;

// The mode list: labels and the mode values they carry, in list order.
constexpr int cMODE_MESSAGES[FormTrainer::cMODE_COUNT] = {22, 241, 240, 709, 435};
constexpr short cMODE_VALUES[FormTrainer::cMODE_COUNT] = {TRAINER_OFF, TRAINER_PUPIL, TRAINER_TEACHER,
                                                          TRAINER_TEACHER_PPM, TRAINER_DOUBLE_PATH};

// The module list of soft key 1.
enum ModuleChoice : int {
    // The values are positions in cMODULE_MESSAGES. The first two modules are also passed to
    // setModuleBlocked unchanged, so they must keep the numbers 1 and 2.
    MODULE_BACK = 0,
    MODULE_PRIMARY = 1,
    MODULE_SECONDARY = 2,
    MODULE_ALL = 3,
    MODULE_ALL_BUT_900 = 4,
};
constexpr int cMODULE_MESSAGES[FormTrainer::cMODULE_OPTIONS] = {11, 672, 673, 674, 681};

// The receiver id byte a student transmitter accepts, with bit 3 ignored.
constexpr uint32_t cREGISTERED_RX_BYTE = 0xA7;
constexpr uint32_t cRX_BYTE_IGNORED_BIT = 0x08;

// Together the two flags hold three states: neither set is off, FLAG_TRAINER alone is mix, and
// both are replace.
constexpr uint8_t cTRAINER_STATE_MASK = ModelFunction::FLAG_TRAINER | ModelFunction::FLAG_TRAINER_REPLACES;

const Image* tickOrCross(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

// The hourglass in odd seconds, nothing in even ones.
const Image* blink()
{
    return (Config::getTimestamp() & 1u) ? &Images::WaitSmall : nullptr;
}

void setRowVisible(Frame* frame, int row, bool visible)
{
    if (FormComponent* c = frame->getComponent(row))
        c->setVisible(visible);
}

// Skips a missing row or component, so applyVisibility can use the same component numbers on rows
// that are built differently.
void show(FormComponent* row, int component, bool visible)
{
    if (!row)
        return;
    if (FormComponent* c = row->getComponent(component))
        c->setVisible(visible);
}

// A label and a picture button reporting to the screen's option handler.
Row* optionRow(int message, Font_Enum font, Buttonbox** button, const Image* image, FormTrainer* form)
{
    // The button goes into the member passed in, because buttonIndexChanged recognises its sender
    // by comparing it with those members.
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(message), font), 270);
    *button = new Buttonbox(image);
    (*button)->setCallback(FormTrainer::buttonIndexChanged, form);
    row->addComponent(*button, 40);
    return row;
}

// A bold header row that takes no focus.
BigRow* headerRow(const int* messages, const short* widths, int count)
{
    auto* row = new BigRow(static_cast<short>(count));
    row->disableFocus(true);
    for (int i = 0; i < count; ++i) {
        // A negative message leaves the column blank but keeps its width, so the following titles
        // stay above their columns.
        if (messages[i] < 0)
            row->addComponent(new Spacer(widths[i], 0), widths[i]);
        else
            row->addComponent(new Label(*locale.get(messages[i]), FONT_BOLD), widths[i]);
    }
    return row;
}

} // namespace

// busy starts at 1, so callbacks raised while the menu is being built return before they reach
// widgets that are still null.
FormTrainer::FormTrainer()
    : model(&config.model), modeLabels{}, modeValues{}, moduleLabels{}, alarmLabels{}, modeList(nullptr),
      moduleList(nullptr), alarmList(nullptr), trainerSwitch(nullptr), pairPrimary(nullptr), pairSecondary(nullptr),
      backup900(nullptr), pair900(nullptr), channels24(nullptr), controlSwitches{}, busy(1), functionCount(0),
      controlsHeaderRow(0), pairingHoldOff(0), secondaryLimit(0)
{
    for (int i = 0; i < cMODE_COUNT; ++i) {
        modeLabels[i] = locale.get(cMODE_MESSAGES[i]);
        modeValues[i] = cMODE_VALUES[i];
    }
    for (int i = 0; i < cMODULE_OPTIONS; ++i)
        moduleLabels[i] = locale.get(cMODULE_MESSAGES[i]);
    // The four alarm texts must have consecutive message numbers.
    for (int i = 0; i < 4; ++i)
        alarmLabels[i] = locale.get(cMESSAGE_FIRST_ALARM + i);
    // This list is never added to the frame. switchTransmission lends it to a dialog, and the
    // destructor deletes it.
    moduleList = new Selectbox(moduleLabels, cMODULE_OPTIONS, FONT_NORMAL, false);

    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));
    updateOnlineKey();
    setButtonText(4, locale.get(cMESSAGE_OK));
    // The bars get their values while painting: the frame is drawn afterwards, on a cleared area.
    flags |= FLAG_WIDGETS_ON_TOP;
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    Model::startEditing();
    buildMenu();
    // The input box holds its own copy of the switch, which selectedIndexChanged writes back with
    // setTrainerSwitch.
    trainerSwitch->item = model->trainerSwitch;
    model->finishEditing(false);
    // busy must be cleared before the mode callback, which would otherwise return at once and
    // leave the rows at their default visibility.
    busy = 0;
    modeChangeCallback(this, modeList);
    timerCallback();
}

FormTrainer::~FormTrainer()
{
    delete moduleList;
}

Form* FormTrainer::instance(void*)
{
    return new FormTrainer();
}

// The caller must have the model open for editing. The upper rows are addressed later by fixed
// ROW_ numbers, so their order here must match these.
void FormTrainer::buildMenu()
{
    auto* modeRow = new Row(2);
    modeRow->addComponent(new Label(*locale.get(cMESSAGE_MODE), FONT_BOLD), 100);
    modeList = new Selectbox(modeLabels, cMODE_COUNT, FONT_BOLD, false);
    modeList->dialogMode = 1;
    modeList->setCallback(modeChangeCallback, this);
    modeRow->addComponent(modeList, 210);
    rootFrame->addComponent(modeRow);
    // The model's double-path flag takes precedence over the mode in the configuration.
    setSelectedTrainerMode((model->statusFlags & Model::STATUS_DOUBLE_PATH) ? TRAINER_DOUBLE_PATH
                                                                            : config.getTrainerMode());

    auto* switchRow = new Row(2);
    switchRow->addComponent(new Label(*locale.get(cMESSAGE_TRAINER_SWITCH), FONT_NORMAL));
    trainerSwitch = new Inputbox(&model->trainerSwitch, FONT_NORMAL);
    trainerSwitch->setCallback(selectedIndexChanged, this);
    switchRow->addComponent(trainerSwitch);
    rootFrame->addComponent(switchRow);

    const bool pairing1 = (model->optionFlags & Model::OPTION_PAIRING_TX1) != 0;
    const bool pairing2 = (model->optionFlags & Model::OPTION_PAIRING_TX2) != 0;
    const bool pairing900 = (model->receiverFlags & Model::RECEIVER_PAIRING_900) != 0;
    // These pictures are just the starting point: pairingHoldOff is 0, so the constructor's
    // timerCallback replaces them through updatePairingButtons.
    const Image* primary = Config::getActualRXID1() ? &Images::ConfirmSmall : &Images::WaitSmall;
    if (!pairing1 && model->receiverId1 == 0)
        primary = &Images::RejectSmall;
    const Image* secondary = Config::getActualRXID2() ? &Images::ConfirmSmall : &Images::WaitSmall;
    if (!pairing2 && model->receiverId2 == 0)
        secondary = &Images::RejectSmall;
    const Image* module900 = (!pairing900 && model->receiverId900 == 0) ? &Images::RejectSmall : &Images::WaitSmall;
    const bool backup = (model->receiverFlags & Model::RECEIVER_900) != 0;

    rootFrame->addComponent(optionRow(cMESSAGE_PAIR_PRIMARY, FONT_NORMAL, &pairPrimary, primary, this));
    rootFrame->addComponent(optionRow(cMESSAGE_PAIR_SECONDARY, FONT_NORMAL, &pairSecondary, secondary, this));
    rootFrame->addComponent(optionRow(cMESSAGE_BACKUP_900, FONT_BOLD, &backup900, tickOrCross(backup), this));
    Row* row900 = optionRow(cMESSAGE_PAIR_900, FONT_NORMAL, &pair900, module900, this);
    // Pairing the 900 module is offered only while its backup option is on.
    row900->setVisible(backup);
    rootFrame->addComponent(row900);
    rootFrame->addComponent(new Spacer(-1, 4));

    auto* alarmRow = new Row(2);
    alarmRow->addComponent(new Label(*locale.get(cMESSAGE_ALARM_AT), FONT_NORMAL), 90);
    alarmList = new Selectbox(alarmLabels, 4, FONT_NORMAL, false);
    // The masked bits serve directly as the list index, without a shift; selectedIndexChanged
    // stores the index the same way.
    alarmList->setIndex(model->outputFlags & Model::OUTPUT_DOUBLE_MODE_MASK);
    alarmList->setCallback(selectedIndexChanged, this);
    alarmRow->addComponent(alarmList, 220);
    rootFrame->addComponent(alarmRow);

    rootFrame->addComponent(optionRow(cMESSAGE_24_CHANNELS, FONT_NORMAL, &channels24,
                                      tickOrCross((model->outputFlags & Model::OUTPUT_24_CHANNELS) != 0), this));

    const int tableHeader[] = {cMESSAGE_FUNCTION, cMESSAGE_ENABLED, cMESSAGE_VALUE, cMESSAGE_CHANNEL};
    const short tableWidths[] = {117, 70, 53, 70};
    rootFrame->addComponent(headerRow(tableHeader, tableWidths, 4));

    functionCount = 0;
    // getFunction returns null after the last function, which leaves functionCount equal to the
    // number of function rows.
    while (model->getFunction(functionCount))
        addFunctionRow(functionCount++);

    rootFrame->addComponent(new Spacer(-1, 15));
    rootFrame->addComponent(new Label(*locale.get(cMESSAGE_EMULATED_CONTROLS), FONT_BOLD));
    // The count before adding is the index the header gets: with 20 components already present it
    // becomes number 20. applyVisibility uses it to tell function rows from control rows.
    controlsHeaderRow = rootFrame->getComponentsCount();
    const int controlHeader[] = {cMESSAGE_CONTROL, cMESSAGE_ENABLED, -1, cMESSAGE_CHANNEL};
    const short controlWidths[] = {120, 70, 50, 70};
    rootFrame->addComponent(headerRow(controlHeader, controlWidths, 4));
    addControlRows();
}

// The components are, from 0: name, state, button, bar, value and channel. applyVisibility refers
// to them by number, so a new one in between would shift what it hides.
void FormTrainer::addFunctionRow(int index)
{
    ModelFunction* function = model->getFunction(index);
    const bool taking = (function->flags & ModelFunction::FLAG_TRAINER) != 0;
    const bool replacing = (function->flags & ModelFunction::FLAG_TRAINER_REPLACES) != 0;

    auto* row = new BigRow(6);
    row->addComponent(new Label(function->label, FONT_NORMAL), 100);
    auto* state = new Label("", true, 2, FONT_MINI);
    state->setDimensions(-1, 16, 2);
    // The state label stays empty while the trainer does not act on this function.
    if (taking)
        state->setLabel(*locale.get(replacing ? cMESSAGE_REPLACE : cMESSAGE_MIX));
    row->addComponent(state, 60);
    auto* button = new Buttonbox(tickOrCross(taking));
    button->setCallback(selectedIndexChanged, this);
    row->addComponent(button, 16);
    auto* bar = new InputViewbox(4000, 0);
    bar->disableFocus(true);
    row->addComponent(bar, 20);
    auto* value = new Intbox(-100, 100, function->trainerValue, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    value->hideIcon = 1;
    value->setCallback(selectedIndexChanged, this);
    row->addComponent(value, 44);
    // Channel 0 means that no channel is assigned, so the range starts one below the first real
    // channel.
    auto* channel = new Intbox(0, config.getChannels(), static_cast<short>(function->trainerChannel), 1, 2, nullptr,
                               FONT_NORMAL);
    channel->setCallback(selectedIndexChanged, this);
    row->addComponent(channel, 80);
    rootFrame->addComponent(row);

    // Each vector gets one entry per function, in function order, so a single index finds all the
    // widgets of a row.
    stateLabels.append(state);
    enableButtons.append(button);
    bars.append(bar);
    valueBoxes.append(value);
    channelBoxes.append(channel);
}

// Must run after the function rows, because these widgets are appended to the same vectors.
// Control j is found at functionCount + j: with 12 functions, the third control (j = 2) has index
// 14. valueBoxes and stateLabels get no entry here.
void FormTrainer::addControlRows()
{
    for (int j = 0; j < cMAX_TRAINER_CHANNELS; ++j) {
        TrainerChannel& control = model->trainerChannels[j];
        auto* row = new BigRow(6);
        controlSwitches[j] = new Inputbox(&control.switchItem, FONT_NORMAL);
        controlSwitches[j]->setCallback(selectedIndexChanged, this);
        row->addComponent(controlSwitches[j], 80);
        // The spacers stand in for components that function rows have, so the button is component
        // 2 and the bar component 3 in both kinds of row.
        row->addComponent(new Spacer(63, 0), 63);
        auto* button = new Buttonbox(tickOrCross(control.flag != 0));
        button->setCallback(selectedIndexChanged, this);
        row->addComponent(button, 20);
        auto* bar = new InputViewbox(4000, 0);
        bar->disableFocus(true);
        row->addComponent(bar, 36);
        row->addComponent(new Spacer(50, 0), 50);
        auto* channel = new Intbox(0, config.getChannels(), control.channel, 1, 2, nullptr, FONT_NORMAL);
        channel->setCallback(selectedIndexChanged, this);
        row->addComponent(channel, 60);
        rootFrame->addComponent(row);

        enableButtons.append(button);
        bars.append(bar);
        channelBoxes.append(channel);
    }
}

// A mode missing from the list leaves nothing selected, and getSelectedTrainerMode then returns 0.
void FormTrainer::setSelectedTrainerMode(int mode)
{
    int index = -1;
    for (int i = 0; i < cMODE_COUNT; ++i) {
        if (modeValues[i] == mode)
            index = i;
    }
    modeList->setIndex(index);
}

int FormTrainer::getSelectedTrainerMode() const
{
    const int index = modeList ? modeList->selectedIndex() : -1;
    return index >= 0 && index < cMODE_COUNT ? modeValues[index] : 0;
}

// Checks whether the chosen mode is allowed, adapts the rows to it and then has
// selectedIndexChanged store it.
void FormTrainer::modeChangeCallback(void* context, FormComponent*)
{
    auto* self = static_cast<FormTrainer*>(context);
    if (self->busy)
        return;
    Model* model = self->model;
    int mode = self->getSelectedTrainerMode();
    if (mode == TRAINER_PUPIL) {
        // Setting the list back below must not start this handler again.
        self->busy = 1;
        // Takes the second-lowest byte of the receiver id. An id ending in AF01 gives 0xAF;
        // without bit 3 that is 0xA7, which is accepted.
        const uint32_t idByte = (Config::getActualRXID1() >> 8) & 0xFFu;
        // The id is compared only while there is a signal; without one, the pupil mode is accepted
        // as chosen.
        if (Config::hasSignal() && (idByte & ~cRX_BYTE_IGNORED_BIT) != cREGISTERED_RX_BYTE) {
            Model::startEditing();
            const bool doublePath = (model->statusFlags & Model::STATUS_DOUBLE_PATH) != 0;
            model->finishEditing(false);
            // Goes back to the mode in force, worked out in the same way as in buildMenu.
            mode = doublePath ? TRAINER_DOUBLE_PATH : config.getTrainerMode();
            self->setSelectedTrainerMode(mode);
            setStatusMessage(locale.get(cMESSAGE_UNREGISTERED_RX), cSTATUS_SECONDS);
        }
        self->busy = 0;
    }
    self->applyVisibility(mode);
    // This has to follow the reset of busy, or the new mode would not be stored.
    selectedIndexChanged(context, self->modeList);
}

// Besides showing and hiding rows, this changes the model: student mode turns off the 900 module
// and its pairing.
void FormTrainer::applyVisibility(int mode)
{
    const bool teacher = mode == TRAINER_TEACHER || mode == TRAINER_TEACHER_PPM;
    const bool student = mode == TRAINER_PUPIL;
    const bool table = teacher || student;
    Frame* frame = rootFrame;

    setRowVisible(frame, ROW_TRAINER_SWITCH, teacher);
    setRowVisible(frame, ROW_PAIR_SECONDARY, mode == TRAINER_TEACHER || mode == TRAINER_DOUBLE_PATH);
    setRowVisible(frame, ROW_ALARM, mode == TRAINER_DOUBLE_PATH);
    setRowVisible(frame, ROW_BACKUP_900, !student);

    Model::startEditing();
    if (student)
        model->receiverFlags &= static_cast<uint8_t>(~(Model::RECEIVER_900 | Model::RECEIVER_PAIRING_900));
    // Read after the student case has cleared the flag, so the button picture and the pairing row
    // match the new state.
    const bool backup = (model->receiverFlags & Model::RECEIVER_900) != 0;
    model->finishEditing(false);
    backup900->image = tickOrCross(backup);
    setRowVisible(frame, ROW_PAIR_900, !student && backup);

    const int count = frame->getComponentsCount();
    for (int i = ROW_TABLE_HEADER; i < count; ++i) {
        FormComponent* row = frame->getComponent(i);
        setRowVisible(frame, i, table);
        // Function rows lie between the table header and the controls header. A student sees the
        // bar but not the state, button or value. The header is left out of the student case
        // because its component 3 is a title, not a bar.
        if (i < controlsHeaderRow) {
            show(row, 1, teacher);
            show(row, 2, teacher);
            show(row, 3, teacher || (student && i > ROW_TABLE_HEADER));
            show(row, 4, teacher);
        } else {
            // The name or switch in component 0 and the channel in component 5 are not touched, so
            // they follow the visibility of the row.
            for (int c = 1; c <= 3; ++c)
                show(row, c, table);
        }
    }
}

// Copies the widgets of the whole screen into the model, whichever one changed. sender matters
// only for the enable buttons, where a press must advance just one row.
void FormTrainer::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormTrainer*>(context);
    if (self->busy)
        return;
    Model* model = self->model;
    const int functions = self->functionCount;
    Model::startEditing();
    model->setTrainerSwitch(self->trainerSwitch->item);

    // valueBoxes has entries for function rows alone, so its count also guards against a table
    // that is not fully built.
    for (int i = 0; i < functions && static_cast<unsigned>(i) < self->valueBoxes.count(); ++i) {
        ModelFunction* function = model->getFunction(i);
        if (!function)
            break;
        const unsigned k = static_cast<unsigned>(i);
        Buttonbox* button = self->enableButtons[k];
        if (sender == button && button->selected) {
            // Clearing selected turns the press into a single event; the lasting state is in the
            // function's flags.
            button->selected = false;
            const uint8_t state = function->flags & cTRAINER_STATE_MASK;
            // Each press moves one step: off to mix, mix to replace, replace to off. Off is the
            // starting value of next, so the last step needs no branch.
            uint8_t next = 0;
            if (!(state & ModelFunction::FLAG_TRAINER))
                next = ModelFunction::FLAG_TRAINER;
            else if (!(state & ModelFunction::FLAG_TRAINER_REPLACES))
                next = cTRAINER_STATE_MASK;
            // Replaces just the two trainer bits and keeps the function's other flags.
            function->flags = static_cast<uint8_t>((function->flags & ~cTRAINER_STATE_MASK) | next);
            button->image = tickOrCross(next != 0);
            Label* label = self->stateLabels[k];
            if (next == 0)
                label->setLabel("");
            else
                label->setLabel(*locale.get(next == cTRAINER_STATE_MASK ? cMESSAGE_REPLACE : cMESSAGE_MIX));
        }
        function->trainerChannel = static_cast<unsigned char>(self->channelBoxes[k]->selectedValue());
        function->trainerValue = static_cast<signed char>(self->valueBoxes[k]->selectedValue());
    }

    const unsigned lastControl = static_cast<unsigned>(functions + cMAX_TRAINER_CHANNELS);
    // Control rows come after the function rows in both vectors, so they are read only when the
    // vectors reach the last control.
    if (self->channelBoxes.count() >= lastControl && self->enableButtons.count() >= lastControl) {
        for (int j = 0; j < cMAX_TRAINER_CHANNELS; ++j) {
            TrainerChannel& control = model->trainerChannels[j];
            const unsigned k = static_cast<unsigned>(functions + j);
            control.channel = static_cast<signed char>(self->channelBoxes[k]->selectedValue());
            Buttonbox* button = self->enableButtons[k];
            if (sender == button && button->selected) {
                button->selected = false;
                control.flag = control.flag ? 0 : 1;
                button->image = tickOrCross(control.flag != 0);
            }
            control.switchItem = self->controlSwitches[j]->item;
        }
    }

    // Double path is recorded in the model as well as in the configuration; choosing another mode
    // clears the flag again.
    const int mode = self->getSelectedTrainerMode();
    if (mode == TRAINER_DOUBLE_PATH)
        model->statusFlags |= Model::STATUS_DOUBLE_PATH;
    else
        model->statusFlags &= static_cast<uint8_t>(~Model::STATUS_DOUBLE_PATH);
    const int alarm = self->alarmList->selectedIndex();
    // With no alarm selected the index is negative and the stored bits stay as they are.
    if (alarm >= 0 && alarm <= Model::OUTPUT_DOUBLE_MODE_MASK)
        model->outputFlags = static_cast<uint8_t>((model->outputFlags & ~Model::OUTPUT_DOUBLE_MODE_MASK) | alarm);

    // Without this comparison, any small edit on the screen would reset the devices.
    if (mode != config.getTrainerMode()) {
        model->resetDevices();
        config.setTrainerMode(static_cast<TrainerMode>(mode));
    }
    model->finishEditing(true);
}

// Handles the buttons created by optionRow. Callbacks without a press are ignored, and each
// branch, including the last, closes the edit begun above.
void FormTrainer::buttonIndexChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormTrainer*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    if (!button->selected)
        return;
    button->selected = false;
    Model* model = self->model;

    Model::startEditing();
    if (button == self->channels24) {
        model->outputFlags ^= Model::OUTPUT_24_CHANNELS;
        const bool on = (model->outputFlags & Model::OUTPUT_24_CHANNELS) != 0;
        button->image = tickOrCross(on);
        if (on)
            Config::set24ChanEnabled();
        else
            Config::set24ChanDisabled();
        model->finishEditing(false);
    } else if (button == self->pair900) {
        button->image = &Images::WaitSmall;
        // Keeps the hourglass in view: until this runs out, timerCallback does not call
        // updatePairingButtons, which would set the picture from the model.
        self->pairingHoldOff = cPAIRING_HOLD_OFF;
        model->restartPairingTX900();
        FormManager::setReceiverDifferentTimeout(1000);
        model->finishEditing(false);
    } else if (button == self->backup900) {
        model->receiverFlags ^= Model::RECEIVER_900;
        const bool on = (model->receiverFlags & Model::RECEIVER_900) != 0;
        // Turning the module off also ends its pairing, so the flag is not left set while the
        // pairing row is hidden.
        if (!on)
            model->receiverFlags &= static_cast<uint8_t>(~Model::RECEIVER_PAIRING_900);
        button->image = tickOrCross(on);
        model->finishEditing(false);
        setRowVisible(self->rootFrame, ROW_PAIR_900, on);
    } else if (button == self->pairPrimary) {
        button->image = &Images::WaitSmall;
        model->restartPairingTX1();
        FormManager::setReceiverDifferentTimeout(1000);
        model->finishEditing(false);
        self->pairingHoldOff = cPAIRING_HOLD_OFF;
    } else if (button == self->pairSecondary) {
        button->image = &Images::WaitSmall;
        model->restartPairingTX2();
        FormManager::setReceiverDifferentTimeout(1000);
        // In teacher mode, pairing the second receiver is limited in time; timerCallback counts
        // this down and then clears the pairing flag.
        if (config.getTrainerMode() == TRAINER_TEACHER)
            self->secondaryLimit = cSECONDARY_LIMIT;
        model->finishEditing(false);
        self->pairingHoldOff = cPAIRING_HOLD_OFF;
    } else {
        model->finishEditing(false);
    }
}

bool FormTrainer::transmitting() const
{
    // Transmission counts as on only if it is online and no module is blocked; a single blocked
    // module is enough to hide the frame.
    return Config::isOnline() && Config::getModuleBlocked() == 0;
}

void FormTrainer::updateOnlineKey()
{
    setButtonIcon(0, transmitting() ? &Images::Online : &Images::Offline);
}

// An id in the model gives a tick. Without one, the hourglass blinks while pairing runs, and
// otherwise a cross is shown. The three modules are judged separately.
void FormTrainer::updatePairingButtons()
{
    const bool teacher = config.getTrainerMode() == TRAINER_TEACHER;
    Model::startEditing();
    const bool pairing1 = (model->optionFlags & Model::OPTION_PAIRING_TX1) != 0;
    const bool pairing2 = (model->optionFlags & Model::OPTION_PAIRING_TX2) != 0;
    const bool pairing900 = (model->receiverFlags & Model::RECEIVER_PAIRING_900) != 0;

    if (model->receiverId1 != 0)
        pairPrimary->image = &Images::ConfirmSmall;
    else
        pairPrimary->image = pairing1 ? blink() : &Images::RejectSmall;

    // In teacher mode an id currently reported for the second module also counts as success while
    // pairing runs, even if the model holds none.
    if (model->receiverId2 != 0 || (pairing2 && teacher && Config::getActualRXID2() != 0))
        pairSecondary->image = &Images::ConfirmSmall;
    else
        pairSecondary->image = pairing2 ? blink() : &Images::RejectSmall;

    if (model->receiverId900 != 0)
        pair900->image = &Images::ConfirmSmall;
    else
        pair900->image = pairing900 ? blink() : &Images::RejectSmall;
    model->finishEditing(false);
}

bool FormTrainer::timerCallback()
{
    // Hides the widgets while transmission is off, which leaves room for the picture that
    // printForm draws.
    rootFrame->setVisible(transmitting());
    if (pairingHoldOff > 0)
        pairingHoldOff = static_cast<int16_t>(pairingHoldOff - cTICK_MS);
    else
        updatePairingButtons();

    if (config.getTrainerMode() != TRAINER_TEACHER) {
        // Leaving teacher mode drops the countdown, so it cannot clear the pairing flag later in
        // another mode.
        secondaryLimit = 0;
    } else if (secondaryLimit > 0) {
        secondaryLimit = static_cast<int16_t>(secondaryLimit - cTICK_MS);
        if (secondaryLimit <= 0) {
            secondaryLimit = 0;
            Model::startEditing();
            // Time is up: clearing the flag ends the pairing of the second module, and
            // updatePairingButtons stops showing the hourglass.
            model->optionFlags &= static_cast<uint8_t>(~Model::OPTION_PAIRING_TX2);
            model->finishEditing(false);
        }
    }
    return true;
}

// Just the answer 1 counts as yes; any other result leaves transmission on.
bool FormTrainer::confirmDisable()
{
    return askYesNo(locale.get(cMESSAGE_DISABLE_TRANSMISSION), nullptr) == 1;
}

// Switches between on and off. Turning off asks first, and a choice of modules comes before that
// if double path or the 900 module is in use.
void FormTrainer::switchTransmission()
{
    if (!transmitting()) {
        Config::setModuleBlocked(0);
        rootFrame->setVisible(true);
        return;
    }
    Model::startEditing();
    const bool choose =
        (model->statusFlags & Model::STATUS_DOUBLE_PATH) || (model->receiverFlags & Model::RECEIVER_900);
    // The edit is closed before a dialog opens, so the model is not held while the user decides.
    model->finishEditing(false);
    if (!choose) {
        if (confirmDisable()) {
            Config::setOnline(false);
            rootFrame->setVisible(false);
        }
        return;
    }

    // Preselecting the entry for going back means that confirming the list without moving changes
    // nothing.
    moduleList->setIndex(MODULE_BACK);
    FormManager* manager = FormManager::instance(nullptr);
    int chosen = MODULE_BACK;
    // The selection is read straight after addForm, so this depends on the call returning once the
    // dialog is closed. If the dialog fails or returns 0, chosen keeps its harmless start value.
    if (manager && manager->addForm(new FormSelectbox(moduleList), true) == 0 && manager->lastReturnValue != 0)
        chosen = moduleList->selectedIndex();
    moduleList->setIndex(MODULE_BACK);

    switch (chosen) {
    case MODULE_PRIMARY:
    case MODULE_SECONDARY:
    case MODULE_ALL_BUT_900:
        if (confirmDisable()) {
            // The list value 4 is sent as 3, while 1 and 2 pass unchanged. printForm shows the
            // same codes.
            Config::setModuleBlocked(chosen == MODULE_ALL_BUT_900 ? 3 : static_cast<unsigned char>(chosen));
            rootFrame->setVisible(false);
        }
        break;
    // Blocking all modules takes the transmitter offline, just as when there is no choice of
    // module.
    case MODULE_ALL:
        if (confirmDisable()) {
            Config::setOnline(false);
            rootFrame->setVisible(false);
        }
        break;
    default:
        break;
    }
}

bool FormTrainer::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        switchTransmission();
        // Done even if the user cancelled, as the icon is worked out from the current state.
        updateOnlineKey();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// Also sets the bar values, which must happen here because the frame is painted after this method.
void FormTrainer::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    const unsigned char blocked = Config::getModuleBlocked();
    const bool online = Config::isOnline();
    if (blocked != 0 || !online) {
        const Image& picture = Images::OfflineSmall;
        view->bitmap(picture, (view->getWidth() - picture.width) / 2, (view->getHeight() - picture.height) / 2,
                     FONT_NORMAL);
        // Codes 1 and 2 name the blocked module in any case, while 3 and 4 are named only if the
        // transmitter is still online. Otherwise the picture stands alone.
        const char* text = nullptr;
        switch (blocked) {
        case 1:
            text = "[ Tx 1 ]";
            break;
        case 2:
            text = "[ Tx 2 ]";
            break;
        case 3:
            text = online ? "[ Tx 1 & 2 ]" : nullptr;
            break;
        case 4:
            text = online ? "[ Tx 900 ]" : nullptr;
            break;
        default:
            break;
        }
        if (text)
            view->string(10, 130, text, FONT_BOLD);
        return;
    }

    const int mode = getSelectedTrainerMode();
    const unsigned barCount = bars.count();
    if (mode == TRAINER_TEACHER || mode == TRAINER_TEACHER_PPM) {
        // The two vectors have matching indexes, so this loop covers function and control rows
        // alike.
        for (unsigned k = 0; k < barCount && k < channelBoxes.count(); ++k) {
            // Channels are shown from 1 but read from 0: channel 3 takes student input 2.
            const int channel = channelBoxes[k]->selectedValue() - 1;
            bars[k]->setValue(config.control.getStudentInput(static_cast<unsigned char>(channel)));
        }
    } else if (mode == TRAINER_PUPIL) {
        Model::startEditing();
        // Clears the bars first, so a row without a channel, or a control that is switched off,
        // shows 0 and not an earlier value.
        for (unsigned k = 0; k < barCount; ++k)
            bars[k]->setValue(0);
        for (int i = 0; i < functionCount && static_cast<unsigned>(i) < barCount; ++i) {
            ModelFunction* function = model->getFunction(i);
            // A student's bar shows the function's own input, not a received one, and only if a
            // channel is assigned.
            if (function && function->trainerChannel > 0)
                bars[static_cast<unsigned>(i)]->setValue(function->updateInputs());
        }
        // Control bars follow the function bars, and a control needs both a channel and its enable
        // flag to show a value.
        for (int j = 0; j < cMAX_TRAINER_CHANNELS && static_cast<unsigned>(functionCount + j) < barCount; ++j) {
            TrainerChannel& control = model->trainerChannels[j];
            if (control.channel > 0 && control.flag)
                bars[static_cast<unsigned>(functionCount + j)]->setValue(control.switchItem.getValue());
        }
        model->finishEditing(false);
    }
}
