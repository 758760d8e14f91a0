/*
 * Shows the model's functions as editable rows and gives those that fit the model's type and
 * equipment their default controls and labels. The constructor adds missing defaults, then
 * buildMenu sorts the functions and makes a row for each. Row k, entry k of the widget lists and
 * model->functions[k] must stay in step, so code that changes the list rebuilds the rows. Edits
 * return through changedCallback, which copies the focused row into the model. assignDefault fills
 * in what is missing; reAssignDefault resets what is there. Model changes run between startEditing
 * and finishEditing, and these pairs are not nested here.
 */
#include "screens/setup/FormFunctionAssignment.h"

#include "base/String.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "graphics/SetupImages.h"
#include "model/Model.h"
#include "screens/system/FormConvertSwitches.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Textbox.h"

#include <algorithm>
#include <initializer_list>
#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_AUTO = 17;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_MODE = 38;
constexpr int cMESSAGE_TITLE = 106;
constexpr int cMESSAGE_AILERONS = 107;
constexpr int cMESSAGE_ELEVATOR = 108;
constexpr int cMESSAGE_RUDDER = 109;
constexpr int cMESSAGE_THROTTLE = 110;
constexpr int cMESSAGE_AIRBRAKE = 111;
constexpr int cMESSAGE_FLAPS = 112;
constexpr int cMESSAGE_GEAR = 113;
constexpr int cMESSAGE_TRIM = 115;
constexpr int cMESSAGE_TRIM_MAX = 116;
// A width among the message numbers: the heading's trim column, which the constructor also uses to
// work out the inset of its text.
constexpr int cTRIM_COLUMN = 43;
constexpr int cMESSAGE_ENGINE = 122;
constexpr int cMESSAGE_CONTROL = 133;
constexpr int cMESSAGE_FUNCTION = 142;
constexpr int cMESSAGE_HELI_ROLL = 296;
constexpr int cMESSAGE_PITCH = 297;
constexpr int cMESSAGE_YAW = 298;
constexpr int cMESSAGE_GYRO = 300;
constexpr int cMESSAGE_GOVERNOR = 341;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cMESSAGE_ASSIGN_AUTO = 396;
constexpr int cMESSAGE_HELI_ELEVATOR = 449;
constexpr int cMESSAGE_TRIMS_RESET = 539;
constexpr int cMESSAGE_GIMBAL = 618;
constexpr int cMESSAGE_COPTER_ROLL = 668;
constexpr int cMESSAGE_COPTER_PITCH = 669;
constexpr int cMESSAGE_COPTER_YAW = 670;
constexpr int cMESSAGE_COPTER_THROTTLE = 671;
// A label message at or above this keeps the record's label.
constexpr int cKEEP_LABEL = 720;
constexpr int cHELP_PAGE = 48;
constexpr int cLABEL_LENGTH = 15;
constexpr short cSWITCH_VALUE = 4000;
constexpr unsigned char cFLAG_CENTRED = 0x10;
// Bounds the trim index t in resetTrims, so t runs from 0 to 5 in each flight mode.
constexpr int cTRIM_TARGETS = 6;

// heliFlags is not limited to helicopters: the gyro bits are read for aeroplanes and multicopters
// too.
bool hasFlag(const Model* model, unsigned char flag)
{
    return (model->heliFlags & flag) != 0;
}

// Both ends count as user functions. KEY_4 uses this to choose its question, because a user
// function stays deleted while a default one may come straight back.
bool isUserFunction(short code)
{
    return code >= FUNC_USER1 && code <= FUNC_USER16;
}

// Adds the function unless the model has one with that code; the label is a message, or the
// message followed by a suffix when given.
ModelFunction* addDefault(Model* model, short code, int label, bool withControl)
{
    // A function already present is left as it is, so user changes to its control or label survive
    // repeated calls.
    if (model->hasFunction(code))
        return nullptr;
    ModelFunction function(code);
    if (withControl)
        FormFunctionAssignment::setFunction(function, code, label);
    else
        FormFunctionAssignment::setFunctionOff(function, code, label);
    // addFunction gives 0 on success. Null therefore means either "already there" or "could not be
    // added", and a caller that needs to tell them apart must check first.
    if (model->addFunction(function) != 0)
        return nullptr;
    // The local object goes away on return, so the model's own entry is looked up by code.
    return model->getFunctionById(code, nullptr);
}

// Like addDefault, but also presets input.value. With asSwitch the input is made a plain switch,
// which is how gear is added; gyro and governor keep the proportional flags.
void addSwitchLike(Model* model, short code, int label, bool withControl, bool asSwitch)
{
    if (model->hasFunction(code))
        return;
    ModelFunction function(code);
    if (withControl)
        FormFunctionAssignment::setFunction(function, code, label);
    else
        FormFunctionAssignment::setFunctionOff(function, code, label);
    function.input.value = cSWITCH_VALUE;
    // Has to follow setFunction or setFunctionOff, since both set FLAG_PROPORTIONAL_ALLOWED again.
    if (asSwitch)
        function.input.flags &= static_cast<unsigned char>(~(SwitchItem::FLAG_PROPORTIONAL | SwitchItem::FLAG_PROPORTIONAL_ALLOWED));
    model->addFunction(function);
}

// A function with the control of another code's default and this code's label.
void addWithControlOf(Model* model, short code, int label, short controlOf)
{
    if (model->hasFunction(code))
        return;
    ModelFunction function(code);
    FormFunctionAssignment::setFunction(function, controlOf, label);
    // setFunction has just stored controlOf as the code. Without this line the helicopter's
    // collective, which borrows the throttle's control, would be added as a second throttle.
    function.code = code;
    model->addFunction(function);
}

// Message 300 cut or padded to nine characters, then the digit.
void gyroLabel(ModelFunction& function, char digit)
{
    function.label.assign(*locale.get(cMESSAGE_GYRO));
    // Nine characters plus the digit make ten, within cLABEL_LENGTH. A four-letter message becomes
    // four letters, five spaces and the digit, so the digits of both gyros line up by character
    // count.
    function.label.paddingTo(9, true, ' ');
    function.label.append(digit);
    // Set by hand because the function was prepared with cKEEP_LABEL, which skips the label and
    // this mark.
    function.labelGiven = true;
}

// Brings gyros 2 and 3 in line with their flags in both directions: a clear flag removes the
// function, a set flag adds it if missing. They start without a control, unlike the first gyro.
void addExtraGyros(Model* model)
{
    const struct
    {
        short code;
        unsigned char flag;
        char digit;
    } gyros[2] = {{FUNC_GYRO2, Model::HELI_GYRO2, '2'}, {FUNC_GYRO3, Model::HELI_GYRO3, '3'}};
    for (const auto& g : gyros) {
        if (!hasFlag(model, g.flag)) {
            model->deleteFunction(g.code);
            continue;
        }
        if (model->hasFunction(g.code))
            continue;
        ModelFunction function(g.code);
        FormFunctionAssignment::setFunctionOff(function, g.code, cKEEP_LABEL);
        gyroLabel(function, g.digit);
        function.input.value = cSWITCH_VALUE;
        model->addFunction(function);
    }
}

// Gear and the three gyros of an aeroplane or a multicopter.
void addGearAndGyros(Model* model)
{
    // Gear is added here but not removed when gearServos is 0; reAssignDefaultGearGyro does that.
    // The gyros, in contrast, are removed here as soon as their flag is clear.
    if (model->gearServos > 0)
        addSwitchLike(model, FUNC_GEAR, cMESSAGE_GEAR, true, true);
    if (hasFlag(model, Model::HELI_GYRO1))
        addSwitchLike(model, FUNC_GYRO, cMESSAGE_GYRO, true, false);
    else
        model->deleteFunction(FUNC_GYRO);
    addExtraGyros(model);
}

// Adds one gimbal axis without a control. The suffix is appended after setFunctionOff has assigned
// the shared message, so " R", " P" and " Y" tell the axes apart.
void addGimbal(Model* model, short code, const char* suffix)
{
    if (model->hasFunction(code))
        return;
    ModelFunction function(code);
    FormFunctionAssignment::setFunctionOff(function, code, cMESSAGE_GIMBAL);
    function.label.append(suffix);
    model->addFunction(function);
}

// Default control again, label kept; with the switch value when asked.
void reassign(Model* model, short code, short controlOf, bool value)
{
    // Works in place on the model's entry and does nothing when the function is missing, so
    // callers can name functions the model may not have.
    ModelFunction* function = model->getFunctionById(code, nullptr);
    if (!function)
        return;
    FormFunctionAssignment::setFunction(*function, controlOf, cKEEP_LABEL);
    // Puts the function's own code back after setFunction stored controlOf, for example
    // FUNC_HELI_ROLL after borrowing the control of FUNC_AILERON.
    function->code = code;
    if (value)
        function->input.value = cSWITCH_VALUE;
}

void reassignOff(Model* model, short code)
{
    if (ModelFunction* function = model->getFunctionById(code, nullptr))
        FormFunctionAssignment::setFunctionOff(*function, code, cKEEP_LABEL);
}

} // namespace

// A null model selects the active one in the configuration, both for the page base and for this
// form.
FormFunctionAssignment::FormFunctionAssignment(Model* m)
    : WizardPage(m ? m : &config.model), model(m ? m : &config.model)
{
    setButtonIcon(0, wizard ? &Images::Backward : &Images::Options);
    setButtonText(1, locale.get(cMESSAGE_AUTO));
    setButtonIcon(2, &Images::Add);
    setButtonIcon(3, &Images::Delete);
    if (wizard)
        setButtonIcon(4, &Images::Forward);
    else
        setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));

    auto* heading = new Row(4);
    heading->addComponent(new Label(*locale.get(cMESSAGE_FUNCTION), true, 10, FONT_BOLD), 105);
    heading->addComponent(new Label(*locale.get(cMESSAGE_CONTROL), true, 10, FONT_BOLD), 75);
    // The trim column is narrow: a heading wider than its usual inset moves left to fit whole.
    const char* trim = locale.get(cMESSAGE_TRIM)->c_str();
    // The usual inset of 10 is kept while the text is at most 33 wide. A text of 38 gets 43 - 38 =
    // 5, and one wider than the column gets 0 rather than a negative inset.
    const int trimInset = std::max(0, std::min(10, cTRIM_COLUMN - Font::getFontWidth(FONT_BOLD, trim, -1)));
    heading->addComponent(new Label(trim, false, static_cast<short>(trimInset), FONT_BOLD), cTRIM_COLUMN);
    heading->addComponent(new Label(*locale.get(cMESSAGE_TRIM_MAX), FONT_BOLD), 85);
    setFirstRow(heading);

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    // Moving the focus changes whether a row can be deleted, so the frame reports it and
    // checkButtons redraws the icons.
    frame->setCallback(indexChangedCallback, this);
    setComponent(frame);

    // Runs before buildMenu so that newly added defaults get rows too. The frame is already in
    // place by then, because buildMenu uses rootFrame without a null check.
    assignDefault(model);
    buildMenu();
}

FormFunctionAssignment::~FormFunctionAssignment() = default;

// Opens the form on the active model; gives null when there is no memory for it.
Form* FormFunctionAssignment::instance(void*)
{
    return new (std::nothrow) FormFunctionAssignment(nullptr);
}

// The lists point at the widgets of the previous rows. They are emptied together with the frame,
// so that index k again means the same row in all four.
void FormFunctionAssignment::clearLists()
{
    labelBoxes.clear();
    controlBoxes.clear();
    trimBoxes.clear();
    trimMaxBoxes.clear();
}

// Gives -1 while there is no frame; callers treat negative values as "no row".
int FormFunctionAssignment::focusedRow() const
{
    return rootFrame ? rootFrame->getFocusIndex() : -1;
}

// Rebuilds all rows from the model. The focus is read first, because clearing the frame loses the
// row it belonged to.
void FormFunctionAssignment::buildMenu()
{
    const int focused = focusedRow();
    rootFrame->clearComponents();
    clearLists();
    String* percent = locale.get(cMESSAGE_PERCENT);

    Model::startEditing();
    // Sorting comes before the loop, since each row is tied to its function by position alone.
    // Sorting later without a rebuild would make changedCallback write to the wrong function.
    model->sortFunctions();
    for (unsigned int k = 0; k < model->functions.count(); ++k) {
        ModelFunction& function = model->functions[k];
        auto* row = new BigRow(5);
        String number;
        // Rows are numbered from 1, while the index into functions starts at 0.
        number.int2string(static_cast<int>(k + 1), 0, 2);
        row->addComponent(new Label(number, true, 4, FONT_NORMAL), 20);

        auto* label = new Textbox(function.label, cLABEL_LENGTH, FONT_NORMAL);
        label->setCallback(changedCallback, this);
        row->addComponent(label, 110);
        auto* control = new Inputbox(&function.input, FONT_NORMAL);
        control->setCallback(changedCallback, this);
        row->addComponent(control, 60);
        auto* trim = new Inputbox(&function.trimControl, FONT_NORMAL);
        trim->setCallback(changedCallback, this);
        row->addComponent(trim, 60);
        auto* trimMax = new Intbox(0, 100, static_cast<short>(function.trimMax), 1, 3, percent, FONT_NORMAL);
        trimMax->setCallback(changedCallback, this);
        // The trim limit has no use without a trim control, so it is hidden until one is assigned;
        // changedCallback repeats this after each edit.
        trimMax->setVisible(function.trimControl.isAssigned());
        row->addComponent(trimMax, 60);

        rootFrame->addComponent(row);
        labelBoxes.append(label);
        controlBoxes.append(control);
        trimBoxes.append(trim);
        trimMaxBoxes.append(trimMax);
    }
    model->finishEditing(false);

    // Returns to the same position. If that fails because the last row is gone, the one before is
    // tried: with eight rows and focus 7, deleting the last leaves 0 to 6, so the focus goes to 6.
    if (focused >= 0 && !rootFrame->setFocus(true, focused) && focused > 0)
        rootFrame->setFocus(true, focused - 1);
    checkButtons();
}

void FormFunctionAssignment::checkButtons()
{
    // Adding needs both room in the list and an unused user code. This merely picks the icon
    // style; the handlers of KEY_3 and KEY_4 test the conditions again themselves.
    const bool full = model->functions.count() >= cMAX_FUNCTIONS || model->findFreeUserFunction() < 0;
    setButtonIcon(2, &Images::Add, full ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(3, &Images::Delete, focusedRow() < 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
}

// Shared by the four widgets of every row. The sender is ignored: the focused row says which
// function is meant, and all its values are copied whichever one changed.
void FormFunctionAssignment::changedCallback(void* context, FormComponent*)
{
    auto* form = static_cast<FormFunctionAssignment*>(context);
    const int k = form->focusedRow();
    Model* model = form->model;
    // Covers a missing focus and a call made while the rows are being rebuilt, when the lists may
    // be shorter than the model's function list.
    if (k < 0 || k >= static_cast<int>(model->functions.count()) || k >= static_cast<int>(form->labelBoxes.count()))
        return;
    Model::startEditing();
    ModelFunction& function = model->functions[k];
    function.input = *form->controlBoxes[k]->selectedSwitch();
    function.trimControl = *form->trimBoxes[k]->selectedSwitch();
    function.trimMax = static_cast<unsigned char>(form->trimMaxBoxes[k]->selectedValue());
    const String& typed = *form->labelBoxes[k]->getValue();
    // labelGiven is cleared just for a text that really differs, so changing a control or trim
    // does not turn a default label into a typed one.
    if (!(function.label == typed)) {
        function.label.assign(typed);
        function.labelGiven = false;
    }
    form->trimMaxBoxes[k]->setVisible(function.trimControl.isAssigned());
    model->finishEditing(true);
}

void FormFunctionAssignment::indexChangedCallback(void* context, FormComponent*)
{
    static_cast<FormFunctionAssignment*>(context)->checkButtons();
}

bool FormFunctionAssignment::buttonClicked(ButtonCode key, int)
{
    FormManager* manager = FormManager::instance(nullptr);
    switch (key) {
    case KEY_1:
        if (wizard)
            return buttonClicked(KEY_ESC, 1);
        manager->addForm(new FormConvertSwitches(nullptr), true);
        // The other form may have changed what the rows show, so they are built anew from the
        // model.
        buildMenu();
        return false;
    case KEY_ESC:
        back = true;
        removeForm();
        return true;
    case KEY_2: {
        manager->addForm(
            new FormYesNo(locale.get(cMESSAGE_ASSIGN_AUTO), locale.get(cMESSAGE_TRIMS_RESET), nullptr, 0, false, 0),
            true);
        // The answer is read right after addForm, which relies on that call returning once the
        // dialog has closed. Anything but 1 leaves the model alone.
        if (manager->lastReturnValue != 1)
            return false;
        reAssignDefault(model);
        buildMenu();
        return true;
    }
    case KEY_3: {
        // The function is added before its name is asked for. Editing is finished before the text
        // box opens and started again afterwards, so it does not stay open while the user types.
        Model::startEditing();
        const int code = model->findFreeUserFunction();
        bool added = false;
        if (code > 0 && model->functions.count() < cMAX_FUNCTIONS) {
            ModelFunction function(static_cast<short>(code));
            function.input.makeProportional();
            added = model->addFunction(function) == 0;
        }
        model->finishEditing(added);
        // No free code, a full list or a failed addFunction ends here, before a name is asked for.
        if (!added)
            return true;
        String label;
        manager->addForm(new FormTextbox(&label, cLABEL_LENGTH, false), true);
        Model::startEditing();
        // Looked up again by code, because the list may have changed while the dialog was open.
        if (ModelFunction* function = model->getFunctionById(static_cast<short>(code), nullptr))
            function->label.assign(label);
        model->finishEditing(true);
        buildMenu();
        rootFrame->setFocus(true, rootFrame->getComponentsCount() - 1);
        // buildMenu checked the buttons before the focus moved to the last row, so they are
        // checked once more.
        checkButtons();
        return true;
    }
    case KEY_4: {
        const int k = focusedRow();
        if (k < 0 || k >= static_cast<int>(model->functions.count()))
            return true;
        // Code and label are copied before the dialog opens, so what follows does not depend on
        // index k still naming the same function.
        const short code = model->functions[k].code;
        String label(model->functions[k].label);
        // A default function is deleted and then created afresh by assignDefault if it still fits
        // the model, so the question is about automatic assignment; for a user function it is
        // about real deletion.
        const int question = isUserFunction(code) ? cMESSAGE_REALLY_DELETE : cMESSAGE_ASSIGN_AUTO;
        manager->addForm(new FormYesNo(locale.get(question), &label, nullptr, 0, false, 0), true);
        if (manager->lastReturnValue == 1) {
            Model::startEditing();
            if (code >= 1 && code <= FUNC_TRIM_ROTATE)
                model->deleteFunction(code);
            model->finishEditing(true);
            // Called after finishEditing because assignDefault opens its own editing. Deleting an
            // aeroplane's ailerons, for instance, brings them back with default control and label.
            assignDefault(model);
            buildMenu();
        }
        return true;
    }
    case KEY_5:
        if (wizard)
            forward = true;
        removeForm();
        return true;
    default:
        return false;
    }
}

// Gives the function the stick configured for this code. With no such stick the index is -1 and
// the id 0, the same as setFunctionOff. The code is overwritten as well, so callers that borrow
// another function's control must restore it.
void FormFunctionAssignment::setFunction(ModelFunction& function, short code, int label)
{
    const int index = config.getStickIndex(static_cast<FunctionCode>(code));
    const ControlItem* item = index >= 0 ? config.control.getItem(index) : nullptr;
    function.code = code;
    function.input.flags |= SwitchItem::FLAG_PROPORTIONAL_ALLOWED;
    function.input.setProportionalFunc(static_cast<signed char>(item ? index : -1), item ? item->id : 0);
    function.input.flags |= cFLAG_CENTRED;
    if (label < cKEEP_LABEL) {
        function.label.assign(*locale.get(label));
        function.labelGiven = true;
    }
}

// Leaves the function without a control but still allows a proportional one to be chosen later.
// Labels follow the same rule as in setFunction: cKEEP_LABEL leaves text and labelGiven alone.
void FormFunctionAssignment::setFunctionOff(ModelFunction& function, short code, int label)
{
    function.code = code;
    function.input.flags |= SwitchItem::FLAG_PROPORTIONAL_ALLOWED;
    function.input.setProportionalFunc(-1, 0);
    function.input.flags |= cFLAG_CENTRED;
    if (label < cKEEP_LABEL) {
        function.label.assign(*locale.get(label));
        function.labelGiven = true;
    }
}

// Adds what the model type needs and leaves existing functions' settings alone, so it can run each
// time the form opens. Types without a case of their own are handled as general models.
void FormFunctionAssignment::assignDefault(Model* model)
{
    switch (model->modelType) {
    case MODEL_AERO:
        assignDefaultAero(model);
        break;
    case MODEL_HELI:
        assignDefaultHeli(model);
        break;
    case MODEL_COPTER:
        assignDefaultCopter(model);
        break;
    default:
        assignDefaultGeneral(model);
        break;
    }
}

// Functions that no longer fit, apart from the gyros, stay here: if wingType drops from 2 to 1,
// the flaps remain until reAssignDefaultAero deletes them.
void FormFunctionAssignment::assignDefaultAero(Model* model)
{
    Model::startEditing();
    addDefault(model, FUNC_AILERON, cMESSAGE_AILERONS, true);
    // Tail type 5 gets neither elevator nor rudder; reAssignDefaultAero uses the same test to
    // delete them.
    if (model->tailType != 5) {
        addDefault(model, FUNC_ELEVATOR, cMESSAGE_ELEVATOR, true);
        addDefault(model, FUNC_RUDDER, cMESSAGE_RUDDER, true);
    }
    if (model->motorCount > 0)
        addDefault(model, FUNC_THROTTLE, cMESSAGE_THROTTLE, true);
    if (model->wingType >= 2)
        addDefault(model, FUNC_FLAP, cMESSAGE_FLAPS, true);
    if (model->airbrakeServos > 0)
        addDefault(model, FUNC_AIRBRAKE, cMESSAGE_AIRBRAKE, true);
    addGearAndGyros(model);
    model->finishEditing(true);
}

void FormFunctionAssignment::assignDefaultHeli(Model* model)
{
    Model::startEditing();
    if (model->motorCount > 0)
        addDefault(model, FUNC_THROTTLE, cMESSAGE_THROTTLE, true);
    // Collective takes the throttle's control, so one stick drives both by default. Roll, pitch
    // and yaw borrow aileron, elevator and rudder in the same way.
    addWithControlOf(model, FUNC_COLLECTIVE, cMESSAGE_PITCH, FUNC_THROTTLE);
    addWithControlOf(model, FUNC_HELI_ROLL, cMESSAGE_HELI_ROLL, FUNC_AILERON);
    addWithControlOf(model, FUNC_HELI_PITCH, cMESSAGE_HELI_ELEVATOR, FUNC_ELEVATOR);
    addWithControlOf(model, FUNC_HELI_YAW, cMESSAGE_YAW, FUNC_RUDDER);
    // The first gyro is added whatever HELI_GYRO1 says, and reAssignDefaultHeli likewise passes
    // true for it.
    addSwitchLike(model, FUNC_GYRO, cMESSAGE_GYRO, true, false);
    addExtraGyros(model);
    if (hasFlag(model, Model::HELI_GOVERNOR))
        addSwitchLike(model, FUNC_GOVERNOR, cMESSAGE_GOVERNOR, true, false);
    else
        model->deleteFunction(FUNC_GOVERNOR);
    model->finishEditing(true);
}

void FormFunctionAssignment::assignDefaultCopter(Model* model)
{
    Model::startEditing();
    if (model->motorCount > 0)
        addDefault(model, FUNC_THROTTLE, cMESSAGE_COPTER_THROTTLE, true);
    addDefault(model, FUNC_AILERON, cMESSAGE_COPTER_ROLL, true);
    addDefault(model, FUNC_ELEVATOR, cMESSAGE_COPTER_PITCH, true);
    addDefault(model, FUNC_RUDDER, cMESSAGE_COPTER_YAW, true);
    addGearAndGyros(model);
    addDefault(model, FUNC_FLIGHT_MODE_CHANNEL, cMESSAGE_MODE, false);
    // Any non-zero gimbal has roll and pitch, and 2 adds yaw: going from 2 to 1 deletes yaw and
    // keeps the others, going to 0 deletes all three.
    if (model->gimbal != 0) {
        addGimbal(model, FUNC_GIMBAL_ROLL, " R");
        addGimbal(model, FUNC_GIMBAL_PITCH, " P");
    } else {
        model->deleteFunction(FUNC_GIMBAL_ROLL);
        model->deleteFunction(FUNC_GIMBAL_PITCH);
    }
    if (model->gimbal == 2)
        addGimbal(model, FUNC_GIMBAL_YAW, " Y");
    else
        model->deleteFunction(FUNC_GIMBAL_YAW);
    model->finishEditing(true);
}

void FormFunctionAssignment::assignDefaultGeneral(Model* model)
{
    Model::startEditing();
    if (model->motorCount > 0)
        addDefault(model, FUNC_THROTTLE, cMESSAGE_ENGINE, true);
    model->finishEditing(true);
}

// Resets controls but keeps labels, adds nothing and leaves user functions alone. The methods for
// each type do not open editing themselves, so they must be called from within this pair.
void FormFunctionAssignment::reAssignDefault(Model* model)
{
    Model::startEditing();
    switch (model->modelType) {
    case MODEL_AERO:
        reAssignDefaultAero(model);
        break;
    case MODEL_HELI:
        reAssignDefaultHeli(model);
        break;
    case MODEL_COPTER:
        reAssignDefaultCopter(model);
        break;
    default:
        reAssignDefaultGeneral(model);
        break;
    }
    // Comes last because it reads which function each trim belongs to, after unsuitable functions
    // have been deleted.
    resetTrims(model);
    model->finishEditing(true);
}

// Applies the conditions of assignDefaultAero, but deletes a function when its condition fails
// instead of leaving it.
void FormFunctionAssignment::reAssignDefaultAero(Model* model)
{
    reassign(model, FUNC_AILERON, FUNC_AILERON, false);
    for (short code : {FUNC_ELEVATOR, FUNC_RUDDER}) {
        if (model->tailType == 5)
            model->deleteFunction(code);
        else
            reassign(model, code, code, false);
    }
    if (model->motorCount == 0)
        model->deleteFunction(FUNC_THROTTLE);
    else
        reassign(model, FUNC_THROTTLE, FUNC_THROTTLE, false);
    if (model->wingType < 2)
        model->deleteFunction(FUNC_FLAP);
    else
        reassign(model, FUNC_FLAP, FUNC_FLAP, false);
    if (model->airbrakeServos == 0)
        model->deleteFunction(FUNC_AIRBRAKE);
    else
        reassign(model, FUNC_AIRBRAKE, FUNC_AIRBRAKE, false);
    reAssignDefaultGearGyro(model, model->gearServos > 0, hasFlag(model, Model::HELI_GYRO1),
                            hasFlag(model, Model::HELI_GYRO2), hasFlag(model, Model::HELI_GYRO3));
}

void FormFunctionAssignment::reAssignDefaultHeli(Model* model)
{
    reassign(model, FUNC_THROTTLE, FUNC_THROTTLE, false);
    reassign(model, FUNC_COLLECTIVE, FUNC_THROTTLE, false);
    reassign(model, FUNC_HELI_ROLL, FUNC_AILERON, false);
    reassign(model, FUNC_HELI_PITCH, FUNC_ELEVATOR, false);
    reassign(model, FUNC_HELI_YAW, FUNC_RUDDER, false);
    // Passing false for gear deletes a gear function if the helicopter has one.
    reAssignDefaultGearGyro(model, false, true, hasFlag(model, Model::HELI_GYRO2), hasFlag(model, Model::HELI_GYRO3));
    if (hasFlag(model, Model::HELI_GOVERNOR))
        reassign(model, FUNC_GOVERNOR, FUNC_GOVERNOR, true);
    else
        model->deleteFunction(FUNC_GOVERNOR);
}

void FormFunctionAssignment::reAssignDefaultCopter(Model* model)
{
    for (short code : {FUNC_THROTTLE, FUNC_AILERON, FUNC_ELEVATOR, FUNC_RUDDER})
        reassign(model, code, code, false);
    reAssignDefaultGearGyro(model, model->gearServos > 0, hasFlag(model, Model::HELI_GYRO1),
                            hasFlag(model, Model::HELI_GYRO2), hasFlag(model, Model::HELI_GYRO3));
    // These have no default control, so resetting them takes away whatever the user assigned. Axes
    // the model lacks are skipped.
    for (short code : {FUNC_FLIGHT_MODE_CHANNEL, FUNC_GIMBAL_ROLL, FUNC_GIMBAL_PITCH, FUNC_GIMBAL_YAW})
        reassignOff(model, code);
}

void FormFunctionAssignment::reAssignDefaultGeneral(Model* model)
{
    if (model->motorCount == 0)
        model->deleteFunction(FUNC_THROTTLE);
    else
        reassign(model, FUNC_THROTTLE, FUNC_THROTTLE, false);
}

// Goes through gear and gyros with one rule each: missing ones are skipped, those switched off are
// deleted, the rest get their default control back, or none for gyros 2 and 3.
void FormFunctionAssignment::reAssignDefaultGearGyro(Model* model, bool gear, bool gyro1, bool gyro2, bool gyro3)
{
    const struct
    {
        short code;
        bool on;
        bool control;
    } rules[4] = {{FUNC_GEAR, gear, true}, {FUNC_GYRO, gyro1, true}, {FUNC_GYRO2, gyro2, false}, {FUNC_GYRO3, gyro3, false}};
    for (const auto& r : rules) {
        ModelFunction* function = model->getFunctionById(r.code, nullptr);
        if (!function)
            continue;
        if (!r.on) {
            model->deleteFunction(r.code);
            // The pointer belongs to the entry just deleted and must not be used below.
            continue;
        }
        if (r.control)
            setFunction(*function, r.code, cKEEP_LABEL);
        else
            setFunctionOff(*function, r.code, cKEEP_LABEL);
        function->input.value = cSWITCH_VALUE;
    }
}

void FormFunctionAssignment::resetTrims(Model* model)
{
    // Types other than general count as having a low throttle end; a general model does so just
    // when STATUS_SINGLE_DIRECTION is set.
    const bool throttleLow = model->modelType != MODEL_GENERAL || (model->statusFlags & Model::STATUS_SINGLE_DIRECTION);
    for (int t = 0; t < cTRIM_TARGETS; ++t) {
        const int index = model->getFunctionIndexByTrimIndex(t);
        const ModelFunction* target = index >= 0 ? model->getFunction(index) : nullptr;
        // A trim that no function uses gets code 0 and is still reset.
        const short code = target ? target->code : 0;
        // Modes from flightModeCount upwards keep their old trims.
        for (int m = 0; m < model->flightModeCount; ++m) {
            TrimParams& trim = model->flightModes[m].trims[t];
            trim.steps = 0;
            trim.stored = 0;
            trim.step = 2;
            trim.maxPositive = 100;
            trim.maxNegative = 100;
            trim.groupMode = 0;
            // Throttle jumps when it has a low end; other trims stop at the centre. A general
            // model without the single-direction flag therefore gets the centre stop on its
            // throttle too.
            trim.setTrimMode(code == FUNC_THROTTLE && throttleLow ? TrimParams::MODE_JUMP : TrimParams::MODE_STOP_AT_CENTER);
            trim.code = code;
        }
    }
}
