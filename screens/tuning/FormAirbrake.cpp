/*
 * Edits the butterfly's control, offset and two delays for the shown flight mode and opens the
 * three compensation screens. setValues loads the widgets, confIndexChanged writes all four
 * settings back, and the icon's callback switches between global and per-mode storage. Enter on a
 * link line creates the matching sub-screen, and on return this form reloads, since the sub-screen
 * works on the same model. The timer reloads it when the followed flight mode calls for that.
 */
#include "screens/tuning/FormAirbrake.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/AirbrakeCommon.h"
#include "screens/tuning/FormAirbrAileron.h"
#include "screens/tuning/FormAirbrElevator.h"
#include "screens/tuning/FormAirbrTuning.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <new>

using namespace AirbrakeCommon;

namespace {

constexpr int cMESSAGE_SYMMETRIC = 23;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_MODE = 38;
constexpr int cMESSAGE_CONTROL = 133;
constexpr int cMESSAGE_DELAY = 165;
constexpr int cMESSAGE_OFFSET = 465;
constexpr int cMESSAGE_ELEVATOR_ADJUST = 467;
constexpr int cMESSAGE_TUNING = 469;
constexpr int cMESSAGE_AILERON_ADJUST = 470;
// Counted in tenths, so 250 is shown as 25.0; it must fit the unsigned char that confIndexChanged
// stores.
constexpr unsigned char cDELAY_MAX = 250;

Intbox* delayBox()
{
    auto* box = new Intbox(0, cDELAY_MAX, 0, 1, 4, locale.get(cMESSAGE_SECONDS), FONT_NORMAL);
    // Shifts the display only: a value of 15 appears as 1.5 while 15 is stored.
    box->decimals = 1;
    box->hideIcon = 1;
    return box;
}

// A link has no callback of its own. buttonClicked recognises it by its line number in the frame.
Row* linkRow(int message)
{
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(message), FONT_BOLD), 250);
    row->addComponent(new Label(">>", FONT_BOLD), 50);
    return row;
}

} // namespace

FormAirbrake::FormAirbrake(Model* m)
    : model(m), scope(this, m), control(nullptr), offset(nullptr), delayDown(nullptr), delayUp(nullptr),
      scopeIcon(nullptr)
{
    setTitle(locale.get(cMESSAGE_BUTTERFLY));
    setHelp(cHELP_PAGE);
    FlightModeScope::showSymmetricKey(this, 0);
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    // From here on the order of the frame's children matters, because enum Line counts them:
    // headings 0, values 1, spacer 2, links 3 to 5. A line added or removed, even a spacer, needs
    // the enum changed as well.
    auto* headings = new BigRow(4);
    headings->addComponent(new Label(*locale.get(cMESSAGE_CONTROL), FONT_NORMAL), 80);
    headings->addComponent(new Label(*locale.get(cMESSAGE_OFFSET), true, 0, FONT_NORMAL), 65);
    auto* delayHeading = new Label(*locale.get(cMESSAGE_DELAY), FONT_NORMAL);
    delayHeading->setCenterAlignment(true);
    headings->addComponent(delayHeading, 115);
    headings->addComponent(new Label(*locale.get(cMESSAGE_MODE), FONT_NORMAL), -1);
    headings->disableFocus(true);
    rootFrame->addComponent(headings);

    auto* values = new BigRow(7);
    control = new Inputbox(nullptr, FONT_NORMAL);
    values->addComponent(control, 80);
    offset = new Intbox(0, 100, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    offset->hideIcon = 1;
    values->addComponent(offset, 55);
    values->addComponent(new Spacer(12, 0), 12);
    delayDown = delayBox();
    values->addComponent(delayDown, 48);
    delayUp = delayBox();
    values->addComponent(delayUp, 48);
    values->addComponent(new Spacer(20, 0), 20);
    scopeIcon = new Buttonbox(&Images::Global);
    values->addComponent(scopeIcon, 50);
    rootFrame->addComponent(values);
    rootFrame->addComponent(new Spacer(-1, 15));
    rootFrame->addComponent(linkRow(cMESSAGE_AILERON_ADJUST));
    rootFrame->addComponent(linkRow(cMESSAGE_ELEVATOR_ADJUST));
    rootFrame->addComponent(linkRow(cMESSAGE_TUNING));

    // The four fields share one callback that reads all of them, so it is attached only after the
    // last has been created.
    control->setCallback(confIndexChanged, this);
    offset->setCallback(confIndexChanged, this);
    delayDown->setCallback(confIndexChanged, this);
    delayUp->setCallback(confIndexChanged, this);
    scopeIcon->setCallback(globalLocalChanged, this);

    Model::startEditing();
    const bool open = allowed(*model);
    model->finishEditing(false);
    // A refused form is removed after it has been built completely, and is neither tied to a
    // flight mode nor filled.
    if (!open) {
        removeForm();
        return;
    }
    scope.follow();
    setValues();
}

Form* FormAirbrake::instance(void*)
{
    // Gives null if there is no memory for the form object, in which case the constructor does not
    // run.
    return new (std::nothrow) FormAirbrake(&config.model);
}

// Copies the shown mode into the widgets with scope.loading set, then restores the earlier state.
// The scope icon is updated even without a shown mode, since it depends on the model's global flag
// alone.
void FormAirbrake::setValues()
{
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    if (FlightMode* mode = scope.shownMode()) {
        delayUp->setValue(mode->brakeDelayUp, true);
        delayDown->setValue(mode->brakeDelayDown, true);
        offset->setValue(mode->brakeOffset, true);
        control->item = mode->brakeSwitch;
    }
    FlightModeScope::show(scopeIcon, global(*model));
    model->finishEditing(false);
    scope.loading = was;
}

bool FormAirbrake::timerCallback()
{
    scope.followAndReload([this] { setValues(); });
    return true;
}

void FormAirbrake::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    view->line(5, 48, view->getWidth() - 6, 48);
}

// Keys other than Enter go to the handling shared by the butterfly screens. Enter opens a
// sub-screen on a link line and is reported as not handled on any other line, such as that of the
// input fields.
bool FormAirbrake::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return sharedKey(this, key, true);
    Form* sub = nullptr;
    switch (rootFrame->getFocusIndex()) {
    case LINE_AILERON:
        sub = new FormAirbrAileron(model);
        break;
    case LINE_ELEVATOR:
        sub = new FormAirbrElevator(model);
        break;
    case LINE_TUNING:
        sub = new FormAirbrTuning(model);
        break;
    default:
        return false;
    }
    // The manager takes over the sub-screen; without a manager it still belongs to this function
    // and is deleted.
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(sub, true);
    else
        delete sub;
    // The sub-screen may have toggled "Sym.".
    FlightModeScope::showSymmetricKey(this, 0);
    // The flight mode may have changed and the sub-screen may have written to it, so the mode is
    // looked up again before the widgets are loaded.
    scope.follow();
    setValues();
    return true;
}

// Writes all four settings whichever one was changed. The narrowing casts rely on the box limits,
// 0 ... 100 for the offset and 0 ... cDELAY_MAX for the delays.
void FormAirbrake::confIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormAirbrake*>(context);
    if (!startEdit(self->scope))
        return;
    const SwitchItem brakeSwitch = *self->control->selectedSwitch();
    const auto offsetValue = static_cast<unsigned char>(self->offset->value);
    const auto up = static_cast<unsigned char>(self->delayUp->value);
    const auto down = static_cast<unsigned char>(self->delayDown->value);
    self->scope.write(global(*self->model), [&](FlightMode& mode) {
        mode.brakeSwitch = brakeSwitch;
        mode.brakeOffset = offsetValue;
        mode.brakeDelayUp = up;
        mode.brakeDelayDown = down;
    });
    self->model->finishEditing(true);
}

// Switches the butterfly settings between global and per-mode storage.
void FormAirbrake::globalLocalChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormAirbrake*>(context);
    // Without a shown mode there is nothing to copy from, so the press is taken but the flag stays
    // as it is.
    if (self->scope.shownIndex() < 0) {
        FlightModeScope::takePress(static_cast<Buttonbox*>(sender));
        return;
    }
    // The copy function comes from AirbrakeCommon, so it decides which butterfly settings move
    // along when the scope changes.
    self->scope.toggle(static_cast<Buttonbox*>(sender), &self->model->globalFlags, Model::GLOBAL_AIRBRAKE,
                       [](FlightMode& from, FlightMode& to) { copy(from, to); });
}
