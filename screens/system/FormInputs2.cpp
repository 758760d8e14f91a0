/*
 * Shows the switches as a grid of buttons with live pictures and opens the setup of the one
 * pressed. buildMenu creates the buttons in table order, timerCallback refreshes their pictures,
 * and changedCallback turns the focused position back into a table index. These walks stay in step
 * only by using the same isShown filter. After a setup the grid is not rebuilt at once; the
 * rebuild flag leaves that to the next tick or paint.
 */
#include "screens/system/FormInputs2.h"

#include "graphics/Images.h"
#include "model/runtime/TransmitterVariant.h"
#include "screens/system/FormSwitches.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"

// One sign per control table index, not per button: entries 9, 10 and 12 turn their switch's value
// round. Applied only when isRWXX() holds.
const int8_t RWXX_SWITCH_COEFFS[20] = {1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, 1, -1, 1, 1, 1, 1, 1, 1, 1};

namespace {

enum Message {
    MSG_OK = 10,
    MSG_TITLE = 233,
};

constexpr int cHELP_PAGE = 88;
constexpr int cPERIOD_MS = 100;
constexpr int cCOEFF_COUNT = static_cast<int>(sizeof RWXX_SWITCH_COEFFS / sizeof RWXX_SWITCH_COEFFS[0]);
constexpr int cTYPE_ROTARY = 6;

const Image* restingPicture(int type)
{
    if (type == CONTROL_NONE)
        return &Images::SwitchNone;
    return type == CONTROL_SWITCH3 ? &Images::SwitchMid : &Images::SwitchOff;
}

} // namespace

FormInputs2::FormInputs2() : control(&config.control), rebuild(0), result(0)
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(1, &Images::ButtonLeft);
    setButtonText(4, locale.get(MSG_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    // The new buttons carry resting pictures; this sets the real positions before the first tick.
    timerCallback();
}

FormInputs2::~FormInputs2() = default;

Form* FormInputs2::instance(void*)
{
    return new FormInputs2();
}

// Slots of type CONTROL_NONE pass the filter, so they get a button too and can be opened for
// setup.
bool FormInputs2::isShown(int type)
{
    return type != CONTROL_STICK && type != CONTROL_PROPORTIONAL && type != cTYPE_ROTARY
           && type != CONTROL_PROPORTIONAL_DEADBAND;
}

void FormInputs2::buildMenu()
{
    result = 0;
    rebuild = 0;
    // The focused row is remembered before the components go. Afterwards focus is tried forwards
    // from it and then backwards, in case the grid now has fewer rows.
    const int focus = rootFrame->getFocusIndex();
    rootFrame->clearComponents();
    // Emptied together with the frame, or the list would keep pointers to buttons no longer shown.
    buttons.clear();
    BigRow* row = nullptr;
    for (int index = 0; index < control->getControlsCount(); ++index) {
        const ControlItem* item = control->getItem(index);
        if (!isShown(item->type))
            continue;
        if (!row || row->getComponentsCount() == cBUTTONS_PER_ROW) {
            row = new BigRow(cBUTTONS_PER_ROW);
            rootFrame->addComponent(row);
        }
        auto* button = new Buttonbox(String(item->name), restingPicture(item->type), FONT_NORMAL);
        button->setCallback(changedCallback, this);
        row->addComponent(button);
        buttons.append(button);
    }
    const int start = focus < 0 ? 0 : focus;
    if (!rootFrame->setFocus(true, start))
        rootFrame->setFocusBack(true, start);
}

bool FormInputs2::timerCallback()
{
    if (rebuild)
        buildMenu();
    const bool signs = isRWXX();
    unsigned int shown = 0;
    // The second limit keeps the index within the button list if more controls pass the filter
    // than when the grid was built.
    for (int index = 0; index < control->getControlsCount() && shown < buttons.count(); ++index) {
        ControlItem* item = control->getItem(index);
        if (!isShown(item->type))
            continue;
        Buttonbox* button = buttons[shown++];
        int v = item->getValue(true);
        if (signs && index < cCOEFF_COUNT)
            v *= RWXX_SWITCH_COEFFS[index];
        // A three-way switch has its own picture for 0, while a two-way one counts 0 as on. Empty
        // slots keep the picture from buildMenu.
        if (item->type == CONTROL_SWITCH3)
            button->image = v < 0 ? &Images::SwitchDown : v > 0 ? &Images::SwitchUp : &Images::SwitchMid;
        else if (item->type != CONTROL_NONE)
            button->image = v <= 0 ? &Images::SwitchOn : &Images::SwitchOff;
    }
    return true;
}

void FormInputs2::changedCallback(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormInputs2*>(context);
    auto* pressed = static_cast<Buttonbox*>(sender);
    // The row also reports a button it deselects; only a press opens the setup.
    if (!pressed->selected)
        return;
    pressed->selected = false;
    const int rowIndex = self->rootFrame->getFocusIndex();
    auto* row = static_cast<Row*>(self->rootFrame->getComponent(rowIndex));
    if (!row)
        return;
    // Works because every row but the last is full, so rows above times buttons per row, plus the
    // column, is the position among the shown controls.
    const int position = rowIndex * cBUTTONS_PER_ROW + row->getFocusIndex();
    int shown = 0;
    for (int index = 0; index < self->control->getControlsCount(); ++index) {
        if (!isShown(self->control->getItem(index)->type))
            continue;
        if (shown++ != position)
            continue;
        // The setup lists P3 before P4; the mapping is its own inverse.
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormSwitches(FormSwitches::tableIndex(index)), true);
        break;
    }
    // Rebuilding here would remove the very button whose callback is still running.
    self->rebuild = 1;
}

bool FormInputs2::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
        // FormInputs reads this through the form manager: 1 closes it as well, 0 returns to it.
        result = 1;
        removeForm();
        return true;
    case KEY_2:
    case KEY_ESC:
        result = 0;
        removeForm();
        return true;
    default:
        return false;
    }
}

// Rebuilds before painting, so outdated buttons are not drawn. It goes through timerCallback
// because buildMenu alone would leave the resting pictures.
void FormInputs2::printForm(DisplayAdapter*)
{
    if (rebuild)
        timerCallback();
}

int FormInputs2::getTimeout()
{
    return cPERIOD_MS;
}

int64_t FormInputs2::returnValue()
{
    return result;
}
