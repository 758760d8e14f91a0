/*
 * Edits one control at a time: its type, switching thresholds, button memory and required
 * position, next to a live reading. setValues loads the selected control into the widgets and
 * shows the rows that suit its type. Edits return through optionButtonCallback for the type and
 * buttonChangeCallback for the rest, which write to the control table and to the model or
 * configuration. The busy flag keeps widget updates made by the code from being stored as user
 * edits. List positions differ from table indexes, so lookups go through selectedIndex.
 */
#include "screens/system/FormSwitches.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

enum Message {
    MSG_NONE = 16,
    MSG_AUTO = 17,
    MSG_OK = 10,
    MSG_EMPTY = 25,
    MSG_TITLE = 77,
    MSG_REQUIRED = 244,
    MSG_SWITCH_ON = 245,
    MSG_SWITCH_OFF = 246,
    MSG_CONTROL_NO = 247,
    MSG_TYPE = 248,
    MSG_PROPORTIONAL = 249,
    MSG_STICK = 250,
    MSG_SWITCH2 = 251,
    MSG_SWITCH3 = 252,
    MSG_BUTTON = 253,
    MSG_ROTARY = 254,
    MSG_STATUS = 255,
    MSG_MEMORY = 256,
    MSG_TOP_ON = 307,
    MSG_BOTTOM_OFF = 308,
    MSG_CENTER = 309,
};

constexpr unsigned char cHELP_PAGE = 72;
// Table indexes from here on have a type slot in the configuration, counted from 0: index 8 uses
// slot 0 and index 17 uses slot 9.
constexpr int cFIRST_SWITCH = 8;
constexpr int cLAST_WINDOW_SWITCH = 17;
constexpr int cSWITCH_K = 18;
constexpr int cSWITCH_L = 19;
// Controls up to this table index show their type as plain text and offer no choice of type.
constexpr int cLAST_FIXED = 7;
constexpr short cLABEL_WIDTH = 150;
constexpr short cWIDGET_WIDTH = 150;

// The stored type of each option, and the option shown for stored types 0 ... 8.
const ControlType ControlTypes[FormSwitches::cTYPE_OPTIONS] = {
    CONTROL_AUTO, CONTROL_NONE, CONTROL_SWITCH2, CONTROL_SWITCH3, CONTROL_BUTTON, CONTROL_PROPORTIONAL,
};
const int ControlIndexes[9] = {1, 1, 5, 2, 3, 4, 1, 1, 0};
// The label text of types 0 ... 7.
const int TypeLabels[8] = {MSG_EMPTY, MSG_STICK, MSG_PROPORTIONAL, MSG_SWITCH2,
                           MSG_SWITCH3, MSG_BUTTON, MSG_ROTARY, MSG_PROPORTIONAL};

// Type 3 gives option 2, the two-position switch. Types without an option of their own (1, 6 and
// 7) and values outside 0 to 8 give option 1, none.
int optionOf(int type)
{
    return type >= 0 && type <= 8 ? ControlIndexes[type] : 1;
}

// Pass label when the text must be hidden later on its own, as setValues does with optionsLabel.
Row* labelled(int message, Font_Enum font, short labelWidth, FormComponent* widget, short widgetWidth,
              Label** label = nullptr)
{
    auto* row = new Row(1);
    auto* text = new Label(*locale.get(message), font);
    row->addComponent(text, labelWidth);
    row->addComponent(widget, widgetWidth);
    if (label)
        *label = text;
    return row;
}

Intbox* thresholdBox(short value)
{
    auto* box = new Intbox(-100, 100, value, 1, 4, nullptr, FONT_NORMAL);
    box->setToAppend("%");
    box->showBar = 1;
    return box;
}

} // namespace

// The name and option arrays are filled before the list boxes that receive them. The rows must be
// added in RowIndex order, since row() finds them by number, and setValues comes last because it
// touches nearly all the widgets.
FormSwitches::FormSwitches(int start)
    : controls(&config.control), model(&config.model), controlList(nullptr), typeLabel(nullptr),
      optionsLabel(nullptr), typeList(nullptr), switchOnBox(nullptr), switchOffBox(nullptr), memoryList(nullptr),
      requiredList(nullptr), statusBox(nullptr), statusPicture(nullptr), busy(0)
{
    setHelp(cHELP_PAGE);
    setTitle(locale.get(MSG_TITLE));
    setButtonIcon(1, &Images::ButtonLeft);
    setButtonIcon(2, &Images::ButtonRight);
    setButtonText(4, locale.get(MSG_OK));

    const int count = controls->getControlsCount();
    for (int p = 0; p < cMAX_CONTROLS; ++p) {
        // Positions past the control count get an empty name, so each namePointers entry still
        // points to a valid string.
        const ControlItem* item = p < count ? controls->getItem(tableIndex(p)) : nullptr;
        names[p].assign(item ? item->name : "");
        namePointers[p] = &names[p];
    }
    // The order must match ControlTypes, because the chosen list index is used to look up the type
    // there.
    const int typeMessages[cTYPE_OPTIONS] = {MSG_AUTO, MSG_NONE, MSG_SWITCH2, MSG_SWITCH3, MSG_BUTTON, MSG_PROPORTIONAL};
    for (int i = 0; i < cTYPE_OPTIONS; ++i)
        typeOptions[i] = locale.get(typeMessages[i]);
    // The list index is itself the stored required position: 0 none, 1 bottom, 2 top, 3 center.
    // Reordering these would change the meaning of saved settings.
    const int requiredMessages[4] = {MSG_NONE, MSG_BOTTOM_OFF, MSG_TOP_ON, MSG_CENTER};
    for (int i = 0; i < 4; ++i)
        requiredOptions[i] = locale.get(requiredMessages[i]);

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);

    controlList = new Selectbox(namePointers, count, FONT_BOLD, false);
    // start is a list position, not a table index, and falls back to 0 when out of range. The
    // callback is attached afterwards, so setIndex cannot lead to setValues while later widgets
    // are still null.
    controlList->setIndex(start >= 0 && start < count ? start : 0);
    controlList->setCallback(changeCallback, this);
    frame->addComponent(labelled(MSG_CONTROL_NO, FONT_BOLD, cLABEL_WIDTH, controlList, cWIDGET_WIDTH));

    typeLabel = new Label(*locale.get(MSG_EMPTY), true, 10, FONT_NORMAL);
    Row* typeRow = labelled(MSG_TYPE, FONT_BOLD, 160, typeLabel, 140);
    typeRow->disableFocus(true);
    frame->addComponent(typeRow);

    typeList = new Selectbox(typeOptions, cTYPE_OPTIONS, FONT_NORMAL, false);
    typeList->dialogMode = 1;
    typeList->setCallback(optionButtonCallback, this);
    frame->addComponent(labelled(MSG_TYPE, FONT_BOLD, 160, typeList, 150, &optionsLabel));

    frame->addComponent(new Spacer(-1, 10));

    // The 75 here and the -75 below are placeholders until setValues loads the control's own
    // thresholds.
    switchOnBox = thresholdBox(75);
    switchOnBox->setCallback(buttonChangeCallback, this);
    frame->addComponent(labelled(MSG_SWITCH_ON, FONT_NORMAL, cLABEL_WIDTH, switchOnBox, cWIDGET_WIDTH));

    switchOffBox = thresholdBox(-75);
    switchOffBox->setCallback(buttonChangeCallback, this);
    frame->addComponent(labelled(MSG_SWITCH_OFF, FONT_NORMAL, cLABEL_WIDTH, switchOffBox, cWIDGET_WIDTH));

    memoryList = new Selectbox(locale.noYesOptions, 2, FONT_NORMAL, false);
    memoryList->setCallback(buttonChangeCallback, this);
    frame->addComponent(labelled(MSG_MEMORY, FONT_NORMAL, cLABEL_WIDTH, memoryList, cWIDGET_WIDTH));

    requiredList = new Selectbox(requiredOptions, 4, FONT_NORMAL, false);
    requiredList->setCallback(buttonChangeCallback, this);
    frame->addComponent(labelled(MSG_REQUIRED, FONT_NORMAL, 180, requiredList, cWIDGET_WIDTH - 30));

    // Works as a bar for the raw position, centered on 0 and without a number; it takes no focus
    // because it only displays.
    statusBox = new Intbox(-4000, 4000, 0, 1, 5, nullptr, FONT_NORMAL);
    statusBox->showBar = 1;
    statusBox->centeredBar = 1;
    statusBox->showValue = 0;
    statusBox->hideIcon = 1;
    statusBox->disableFocus(true);
    statusPicture = new Buttonbox(&Images::Rec);
    statusPicture->disableFocus(true);
    Row* statusRow = labelled(MSG_STATUS, FONT_NORMAL, 150, statusBox, 130);
    statusRow->addComponent(statusPicture, 25);
    statusRow->disableFocus(true);
    frame->addComponent(statusRow);

    frame->setFocus(true);
    setValues();
}

FormSwitches::~FormSwitches() = default;

Form* FormSwitches::instance(void*)
{
    return new FormSwitches(0);
}

// Swaps positions 2 and 3 and leaves the others alone, so the same function also turns a table
// index back into a list position.
int FormSwitches::tableIndex(int position)
{
    if (position == 2)
        return 3;
    if (position == 3)
        return 2;
    return position;
}

int FormSwitches::selectedIndex() const
{
    const int position = controlList ? controlList->selectedIndex() : -1;
    return position < 0 ? -1 : tableIndex(position);
}

// Don't ask for ROW_SPACER: that component is a Spacer, and the cast assumes a Row.
Row* FormSwitches::row(int index) const
{
    return rootFrame ? static_cast<Row*>(rootFrame->getComponent(index)) : nullptr;
}

// With no control selected the widgets stay as they are. It is run again after each change of
// control or type, since both decide which rows are visible.
void FormSwitches::setValues()
{
    const int i = selectedIndex();
    ControlItem* item = i >= 0 ? controls->getItem(i) : nullptr;
    if (!item)
        return;
    // While this is set, buttonChangeCallback returns at once. Otherwise a box loaded early could
    // cause the old contents of the later boxes to be stored in the new control.
    busy = 1;
    const int t = item->type;
    if (t >= 0 && t <= 7) {
        typeLabel->setLabel(*locale.get(TypeLabels[t]));
        // Thresholds are offered only for controls with a continuous position, and memory only for
        // buttons.
        const bool proportional = t == CONTROL_STICK || t == CONTROL_PROPORTIONAL || t == CONTROL_PROPORTIONAL_DEADBAND;
        const bool shown = t != CONTROL_NONE && t != 6;
        row(ROW_SWITCH_ON)->setVisible(proportional);
        row(ROW_SWITCH_OFF)->setVisible(proportional);
        row(ROW_MEMORY)->setVisible(t == CONTROL_BUTTON);
        row(ROW_REQUIRED)->setVisible(shown);
    }

    // The types of these two controls are kept in the model, while the other selectable ones are
    // kept in the configuration.
    if (i == cSWITCH_K || i == cSWITCH_L) {
        Model::startEditing();
        typeList->setIndex(optionOf(static_cast<int>(i == cSWITCH_K ? model->controlK : model->controlL)));
        model->finishEditing(false);
        row(ROW_TYPE_LABEL)->setVisible(false);
        row(ROW_TYPE_OPTIONS)->setVisible(true);
        optionsLabel->setVisible(true);
    } else if (i <= cLAST_FIXED) {
        row(ROW_TYPE_LABEL)->setVisible(true);
        row(ROW_TYPE_OPTIONS)->setVisible(false);
    } else {
        // Up to index 17 both type rows are visible: the upper one shows the type in force, the
        // lower one the chosen option. The lower label is hidden to avoid showing the same caption
        // twice.
        typeList->setIndex(optionOf(config.getControlType(i - cFIRST_SWITCH)));
        row(ROW_TYPE_LABEL)->setVisible(i <= cSWITCH_L);
        row(ROW_TYPE_OPTIONS)->setVisible(true);
        optionsLabel->setVisible(false);
    }

    // The control holds absolute thresholds, while the boxes work in percent; buttonChangeCallback
    // converts back.
    switchOnBox->setValue(Model::toRelative(item->switchOn), true);
    switchOffBox->setValue(Model::toRelative(item->switchOff), true);
    memoryList->setIndex(item->hasButtonMemory() ? 1 : 0);
    requiredList->setIndex(item->getRequiredPosition());

    const int position = controlList->selectedIndex();
    // An arrow changes its look at the end of the list, where its key cannot move any further.
    setButtonIcon(1, &Images::ButtonLeft, position > 0 ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(2, &Images::ButtonRight, position < controlList->optionCount - 1 ? BUTTON_ICON : BUTTON_ICON_ALT);
    busy = 0;
    timerCallback();
}

void FormSwitches::changeCallback(void* form, FormComponent*)
{
    static_cast<FormSwitches*>(form)->setValues();
}

// Writes the type to the live table and also to where setValues reads it from: the model for K and
// L, the configuration for the other selectable controls. Index 10, for example, goes to
// configuration slot 2.
void FormSwitches::optionButtonCallback(void* form, FormComponent*)
{
    auto* self = static_cast<FormSwitches*>(form);
    const int i = self->selectedIndex();
    const int option = self->typeList->selectedIndex();
    if (i < 0 || option < 0 || option >= cTYPE_OPTIONS)
        return;
    self->busy = 1;
    Model::startEditing();
    const ControlType t = ControlTypes[option];
    self->controls->setControlType(i, t);
    if (i == cSWITCH_K) {
        self->model->controlK = t;
        config.setStickControl(t, 0);
    } else if (i == cSWITCH_L) {
        self->model->controlL = t;
        config.setStickControl(t, 1);
    } else if (i > cLAST_FIXED) {
        config.setControlType(t, i - cFIRST_SWITCH);
    }
    self->model->finishEditing(true);
    self->busy = 0;
    // Reloads the widgets because the new type may need other rows.
    self->setValues();
}

// Stores the boxes in the selected control and then in the model. It relies on the focused row to
// tell which threshold the user has just moved.
void FormSwitches::buttonChangeCallback(void* form, FormComponent*)
{
    auto* self = static_cast<FormSwitches*>(form);
    if (self->busy)
        return;
    const int focused = self->rootFrame->getFocusIndex();
    short on = self->switchOnBox->selectedValue();
    short off = self->switchOffBox->selectedValue();
    self->busy = 1;
    // Keeps the on threshold from falling below the off threshold by moving the box without focus.
    // With on at 20, raising off to 30 moves on to 30; with off at -75, lowering on to -80 moves
    // off to -80.
    if (focused == ROW_SWITCH_ON && off > on) {
        self->switchOffBox->setValue(on, true);
        off = on;
    } else if (focused == ROW_SWITCH_OFF && on < off) {
        self->switchOnBox->setValue(off, true);
        on = off;
    }
    self->busy = 0;

    const int i = self->selectedIndex();
    ControlItem* item = i >= 0 ? self->controls->getItem(i) : nullptr;
    if (!item)
        return;
    const auto required = static_cast<ControlRequired>(self->requiredList->selectedIndex() & ControlItem::cREQUIRED_MASK);
    switch (item->type) {
    case CONTROL_STICK:
    case CONTROL_PROPORTIONAL:
    case CONTROL_SWITCH3:
    case CONTROL_PROPORTIONAL_DEADBAND:
        // A three-position switch hides both threshold rows, so its values here are those that
        // setValues put in the boxes.
        item->setSwitchOnOff(Model::toAbsolute(on), Model::toAbsolute(off));
        item->setRequiredPosition(required, false);
        break;
    case CONTROL_BUTTON:
        // Button memory is taken from the list only for this type; the other cases pass false.
        item->setRequiredPosition(required, self->memoryList->selectedIndex() == 1);
        break;
    case CONTROL_SWITCH2:
        item->setRequiredPosition(required, false);
        break;
    default:
        // Other types have nothing to edit here, so neither the table nor the model is touched.
        return;
    }
    self->storeInModel(*item);
}

// The model's control records are applied to the table whenever the model becomes active, so
// the new values go there too or the next activation would bring the old ones back.
void FormSwitches::storeInModel(const ControlItem& item)
{
    Model::startEditing();
    // A model without any control records stays without them; records are added only to a list
    // already in use.
    if (model->controls.count() > 0) {
        ControlSuplement* record = nullptr;
        for (ControlSuplement& r : model->controls) {
            if (r.id == item.id) {
                record = &r;
                break;
            }
        }
        if (!record) {
            ControlSuplement added;
            added.id = item.id;
            added.type = item.type;
            // append returns 0 on success. The pointer is taken afterwards from the list itself,
            // so the values below go into the stored record and not into the local one.
            if (model->controls.append(added) == 0)
                record = &model->controls[model->controls.count() - 1];
        }
        if (record) {
            record->requiredPosition = item.getRequiredPosition();
            record->buttonMemory = item.hasButtonMemory() ? 1 : 0;
            record->switchOn = item.switchOn;
            record->switchOff = item.switchOff;
        }
    }
    model->finishEditing(true);
}

// At either end of the list the index stays put and the current control is simply loaded again.
bool FormSwitches::buttonClicked(ButtonCode key, int)
{
    const int position = controlList->selectedIndex();
    switch (key) {
    case KEY_2:
        if (position > 0)
            controlList->setIndex(position - 1);
        setValues();
        return true;
    case KEY_3:
        if (position < controlList->optionCount - 1)
            controlList->setIndex(position + 1);
        setValues();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// Reads the control twice: getValue(true) moves the bar, and the sign of getValue(false) picks the
// picture, with a tick above 0, a cross below 0 and a neutral one at 0.
bool FormSwitches::timerCallback()
{
    const int i = selectedIndex();
    ControlItem* item = i >= 0 ? controls->getItem(i) : nullptr;
    if (!item)
        return false;
    statusBox->setValue(item->getValue(true), false);
    const short state = item->getValue(false);
    statusPicture->image = state > 0 ? &Images::ConfirmSmall : state < 0 ? &Images::RejectSmall : &Images::Rec;
    return true;
}

void FormSwitches::printForm(DisplayAdapter* view)
{
    const int position = controlList->selectedIndex();
    // Joins the two type rows that setValues shows for these controls. The list position can be
    // compared directly, because positions from 8 up equal the table index.
    if (position >= cFIRST_SWITCH && position <= cLAST_WINDOW_SWITCH)
        view->bitmap(Images::TreeL, 60, 47, FONT_XOR);
}
