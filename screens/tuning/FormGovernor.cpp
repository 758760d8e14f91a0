/*
 * Shows and edits the governor's value, tuning control and tuning range for the position its input
 * is in at the moment. timerCallback samples the input, reduces it to a position from 0 to 2 and
 * has setValues reload the boxes when the position changes or the scope reports a change.
 * selectedIndexChanged writes the boxes back to the slots of that position: curveY 0 to 2 hold the
 * values, 3 to 5 the ranges, and governorSwitches the controls. The suppress flag keeps a reload
 * from being stored as an edit.
 */
#include "screens/tuning/FormGovernor.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/FormGyro2.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <cstdio>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_GOVERNOR_SETTINGS = 342;
constexpr int cMESSAGE_POSITION = 343;
constexpr int cMESSAGE_TUNING = 469;
constexpr int cHELP_PAGE = 32;
// Differs from the positions 0 to 2, so the first sample counts as a change and loads the boxes.
// Until then the tests for a position above 2 keep it from being used as an array index.
constexpr uint8_t cUNKNOWN = 255;

} // namespace

FormGovernor::FormGovernor()
    : model(&config.model), scope(this, &config.model), functionIndex(-1), exists(false), position(cUNKNOWN),
      suppress(false), positionLabel(nullptr), view(nullptr), value(nullptr), tuning(nullptr), range(nullptr),
      global(nullptr)
{
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_GOVERNOR_SETTINGS));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    Model::startEditing();
    functionIndex = model->getFunctionIndexById(FUNC_GOVERNOR);
    exists = functionIndex >= 0;
    if (exists) {
        heading.assign("[");
        heading.append(model->getFunction(functionIndex)->label);
        heading.append("]");
    }
    model->finishEditing(false);
    // The menu must be built first, since the timer code writes to its widgets. Calling that code
    // directly fills the form without waiting for a tick.
    buildMenu();
    timerCallback();
}

Form* FormGovernor::instance(void*)
{
    return new FormGovernor();
}

void FormGovernor::buildMenu()
{
    rootFrame->addComponent(new Spacer(-1, 15));
    // Without a governor the widget pointers stay null, so the methods that use them test exists
    // first.
    if (!exists)
        return;
    auto* info = new BigRow(4);
    info->disableFocus(true);
    positionLabel = new Label(*locale.get(cMESSAGE_POSITION), FONT_NORMAL);
    info->addComponent(positionLabel, 90);
    view = new InputViewbox(4000, 0);
    info->addComponent(view, 25);
    // Padded like the gyro screen's heading, so that the divider at x 130 passes before the text.
    info->addComponent(new Label(*locale.get(cMESSAGE_TUNING), false, 24, FONT_NORMAL), 80);
    info->addComponent(new Label(heading, true, 0, FONT_BOLD), 120);
    rootFrame->addComponent(info);

    auto* values = new BigRow(5);
    // The limits fit a signed char after conversion: -10 is stored as -120 and 110 as 120, while
    // 50 is stored as 0.
    value = new Intbox(-10, 110, 50, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    value->setCallback(selectedIndexChanged, this);
    values->addComponent(value, 75);
    values->addComponent(new Spacer(55, 0), 55);
    tuning = new Inputbox(nullptr, FONT_NORMAL);
    tuning->setCallback(selectedIndexChanged, this);
    values->addComponent(tuning, 62);
    range = new Intbox(-50, 50, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    range->setCallback(selectedIndexChanged, this);
    values->addComponent(range, 75);
    global = new Buttonbox(&Images::Global);
    global->setCallback(globalLocalChanged, this);
    values->addComponent(global, 50);
    rootFrame->addComponent(values);
}

void FormGovernor::setValues()
{
    if (!exists || position > 2)
        return;
    // Position is already the new one while the boxes still hold the old numbers. A callback let
    // through now would store those numbers in the wrong slot.
    suppress = true;
    Model::startEditing();
    String text(*locale.get(cMESSAGE_POSITION));
    text.append(" ");
    text.int2string(position + 1);
    positionLabel->setLabel(text);
    if (FlightMode* mode = scope.shownMode()) {
        tuning->item = mode->governorSwitches[position];
        // Loading only reads: a spec list too short for the function is not extended here, but
        // when an edit is written.
        if (functionIndex < static_cast<int>(mode->specs.count())) {
            const FunctionSpec& spec = mode->specs[static_cast<unsigned>(functionIndex)];
            // A stored 20 is shown as 60 and a stored range of 30 as 15. Halving drops the
            // remainder, so a stored 21 also shows 60, and the next edit at this position stores
            // 20.
            value->setValue(shownValue(spec.curveY[position]), true);
            range->setValue(shownRange(spec.curveY[3 + position]), true);
        }
    }
    FlightModeScope::show(global, (model->heliFlags & Model::HELI_GLOBAL_GOVERNOR) != 0);
    model->finishEditing(false);
    suppress = false;
}

bool FormGovernor::timerCallback()
{
    bool changed = false;
    if (exists) {
        Model::startEditing();
        const short input = model->getFunction(functionIndex)->input.getValue();
        model->finishEditing(false);
        view->setValue(input);
        const uint8_t now = static_cast<uint8_t>(FormGyro2::positionOf(input));
        if (now != position) {
            position = now;
            changed = true;
        }
    }
    // follow stands first so that it runs on each tick; behind changed it would be skipped
    // whenever the position had moved.
    if (scope.follow() || changed)
        setValues();
    return true;
}

void FormGovernor::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormGovernor*>(context);
    if (self->suppress || !self->exists || self->position > 2)
        return;
    Model::startEditing();
    Model* model = self->model;
    const int p = self->position;
    const int index = self->functionIndex;
    // The three boxes share this callback, so they are read and stored together, whichever one was
    // changed.
    const signed char stored = storedValue(self->value->selectedValue());
    const signed char range = storedRange(self->range->selectedValue());
    const SwitchItem tuning = self->tuning->item;
    self->scope.write((model->heliFlags & Model::HELI_GLOBAL_GOVERNOR) != 0, [&](FlightMode& mode) {
        if (model->extendFunctionSpecs(mode, index) != 0)
            return;
        FunctionSpec& spec = mode.specs[static_cast<unsigned>(index)];
        // At position 1 the value goes to curveY[1], the range to curveY[4] and the control to
        // governorSwitches[1].
        spec.curveY[p] = stored;
        spec.curveY[3 + p] = range;
        mode.governorSwitches[p] = tuning;
    });
    model->finishEditing(true);
}

void FormGovernor::globalLocalChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormGovernor*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    if (self->suppress || !self->exists) {
        // The press is still taken from the button, although nothing is toggled.
        FlightModeScope::takePress(button);
        return;
    }
    Model* model = self->model;
    const int index = self->functionIndex;
    self->scope.toggle(button, &model->heliFlags, Model::HELI_GLOBAL_GOVERNOR,
                       [model, index](FlightMode& from, FlightMode& to) {
                           // The target's list is extended when needed, but the source's is only
                           // checked; if it is too short there is nothing to copy.
                           if (model->extendFunctionSpecs(to, index) != 0 ||
                               index >= static_cast<int>(from.specs.count()))
                               return;
                           // The copy takes in the values and ranges of the three positions, not
                           // just the one on display, so the modes also agree on positions the
                           // user cannot see now.
                           for (int p = 0; p < 6; ++p)
                               to.specs[static_cast<unsigned>(index)].curveY[p] =
                                   from.specs[static_cast<unsigned>(index)].curveY[p];
                           for (int p = 0; p < 3; ++p)
                               to.governorSwitches[p] = from.governorSwitches[p];
                       });
}

bool FormGovernor::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_5 || key == KEY_ESC) {
        removeForm();
        return true;
    }
    return false;
}

void FormGovernor::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    if (exists) {
        Model::startEditing();
        ModelFunction* function = model->getFunction(functionIndex);
        // Dividing by 40 turns 4000 into 100 percent. The text then uses the scale of the value
        // box: an output of 2000 gives 50 and is printed as 75, and an output of 0 is printed as
        // 50.
        const int percent = function ? function->output / 40 : 0;
        model->finishEditing(false);
        char text[16];
        std::snprintf(text, sizeof text, "(%4d)", percent / 2 + 50);
        // Inverting, so the number reads on the focus bar as well.
        setColor(view, CR_HIGHLIGHT_TEXT);
        view->string(77, 43, text, static_cast<Font_Enum>(FONT_MINI | FONT_XOR));
        setColor(view, CR_TEXT);
    }
    view->line(130, 0, 130, view->getHeight());
}
