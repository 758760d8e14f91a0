/*
 * Edits the control and the four adjustment values that alter the butterfly in flight, for the
 * shown flight mode. setValues loads the widgets, and valueChanged, the callback of all five,
 * writes the complete set back at once. The timer follows the flight mode and keeps the apply key
 * up to date, and key 3 runs apply and reloads the widgets on success. Widgets and
 * FlightMode::brakeAdjust share one index order, whatever the order on screen.
 */
#include "screens/tuning/FormAirbrTuning.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/AirbrakeCommon.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

using namespace AirbrakeCommon;

namespace {

constexpr int cMESSAGE_AILERONS = 107;
constexpr int cMESSAGE_ELEVATOR = 108;
constexpr int cMESSAGE_FLAPS = 112;
constexpr int cMESSAGE_CONTROL = 133;
constexpr int cMESSAGE_DIFF_ADJUST = 466;
constexpr int cMESSAGE_TUNING = 469;

// The same range serves all four values. valueChanged narrows them to signed char, so cDIFF_LIMIT
// has to stay within that type.
Intbox* adjustBox()
{
    auto* box = new Intbox(-cDIFF_LIMIT, cDIFF_LIMIT, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    box->hideIcon = 1;
    return box;
}

} // namespace

FormAirbrTuning::FormAirbrTuning(Model* m) : model(m), scope(this, m), control(nullptr)
{
    setTitle(locale.get(cMESSAGE_BUTTERFLY));
    setHelp(cHELP_PAGE);
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    Model::startEditing();
    const bool open = allowed(*model);
    // The labels are built while the model is open and used after it is closed, which works
    // because they are String objects of this function.
    String labels[3];
    functionLabel(*model, FUNC_AILERON, cMESSAGE_AILERONS, labels[0]);
    functionLabel(*model, FUNC_FLAP, cMESSAGE_FLAPS, labels[1]);
    functionLabel(*model, FUNC_ELEVATOR, cMESSAGE_ELEVATOR, labels[2]);
    model->finishEditing(false);

    rootFrame->addComponent(new Spacer(-1, 10));
    rootFrame->addComponent(new Label(*locale.get(cMESSAGE_TUNING), FONT_BOLD));
    auto* controlRow = new Row(2);
    controlRow->addComponent(new Label(*locale.get(cMESSAGE_CONTROL), FONT_NORMAL), 230);
    control = new Inputbox(nullptr, FONT_NORMAL);
    controlRow->addComponent(control, 80);
    rootFrame->addComponent(controlRow);
    auto* diffRow = new Row(2);
    diffRow->addComponent(new Label(*locale.get(cMESSAGE_DIFF_ADJUST), FONT_NORMAL), 230);
    adjust[ADJUST_DIFF] = adjustBox();
    diffRow->addComponent(adjust[ADJUST_DIFF], 80);
    rootFrame->addComponent(diffRow);
    rootFrame->addComponent(new Spacer(-1, 15));
    auto* heads = new Row(3);
    for (const String& label : labels)
        heads->addComponent(new Label(label, true, 0, FONT_NORMAL), 100);
    heads->disableFocus(true);
    rootFrame->addComponent(heads);
    auto* values = new BigRow(6);
    // Maps screen columns to storage indices. Together with ADJUST_DIFF above, these must cover
    // all four entries of adjust, since the callback loop below dereferences each one.
    const int kinds[3] = {ADJUST_AILERON, ADJUST_FLAP, ADJUST_ELEVATOR};
    // Gaps that place the boxes under the 100 wide headings: with a box width of 75 the columns
    // start at 22, 129 and 236.
    const short gaps[3] = {22, 32, 32};
    for (int k = 0; k < 3; ++k) {
        values->addComponent(new Spacer(gaps[k], 0), gaps[k]);
        adjust[kinds[k]] = adjustBox();
        values->addComponent(adjust[kinds[k]], 75);
    }
    rootFrame->addComponent(values);

    // Callbacks are attached once all boxes exist, because valueChanged reads every one of them
    // whichever was changed.
    control->setCallback(valueChanged, this);
    for (Intbox* box : adjust)
        box->setCallback(valueChanged, this);
    if (!open) {
        removeForm();
        return;
    }
    scope.follow();
    setValues();
}

// Fills the widgets with scope.loading set, marking the changes as not made by the user, and
// restores the former state afterwards. Without a shown mode only the apply key is refreshed.
void FormAirbrTuning::setValues()
{
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    if (FlightMode* mode = scope.shownMode()) {
        control->item = mode->brakeAdjustSwitch;
        for (int k = 0; k < 4; ++k)
            adjust[k]->setValue(mode->brakeAdjust[k], true);
    }
    model->finishEditing(false);
    scope.loading = was;
    showApplyKey(this, 2, model);
}

bool FormAirbrTuning::timerCallback()
{
    scope.followAndReload([this] { setValues(); });
    // Refreshed on every tick, not just after a reload.
    showApplyKey(this, 2, model);
    return true;
}

void FormAirbrTuning::printForm(DisplayAdapter* view)
{
    view->bitmap(*FlightModeScope::picture(global(*model)), 275, 0, FONT_NORMAL);
    setColor(view, CR_TEXT);
    // Leaves five pixels free on either side: on a view 320 wide the line runs from 5 to 314.
    view->line(5, 85, view->getWidth() - 6, 85);
}

bool FormAirbrTuning::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_3) {
        if (apply(model, scope.shownIndex()))
            setValues();
        return true;
    }
    // Passes false where the elevator and main butterfly screens pass true; unlike them, this
    // screen shows no "Sym." key.
    return sharedKey(this, key, false);
}

void FormAirbrTuning::valueChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormAirbrTuning*>(context);
    if (!startEdit(self->scope))
        return;
    // The control and the values are copied before the write, so each mode written receives the
    // same set.
    const SwitchItem adjustSwitch = *self->control->selectedSwitch();
    signed char values[4];
    for (int k = 0; k < 4; ++k)
        values[k] = static_cast<signed char>(self->adjust[k]->value);
    self->scope.write(global(*self->model), [&](FlightMode& mode) {
        mode.brakeAdjustSwitch = adjustSwitch;
        for (int k = 0; k < 4; ++k)
            mode.brakeAdjust[k] = values[k];
    });
    self->model->finishEditing(true);
    // A new control or value can change whether applying makes sense, so the key is updated
    // without waiting for the timer.
    showApplyKey(self, 2, self->model);
}
