/*
 * Holds the butterfly logic that the tuning screens would otherwise repeat: copying the fields,
 * previewing and applying the in-flight adjustment, and handling common keys. Model access is
 * wrapped in startEditing and finishEditing. Some helpers take that bracket themselves and others
 * expect the caller to hold it, so check which before calling one from inside another.
 */
#include "screens/tuning/AirbrakeCommon.h"

#include "model/Model.h"
#include "screens/system/FormReceiverOutput.h"
#include "settings/Locale.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/main/MenuState.h"

#include <cstdio>
#include <cstring>

namespace AirbrakeCommon {

bool allowed(const Model& model)
{
    return model.modelType == MODEL_AERO && model.wingType != 0;
}

bool global(const Model& model)
{
    return (model.globalFlags & Model::GLOBAL_AIRBRAKE) != 0;
}

// Goes field by field so that the rest of the target flight mode is kept; a new butterfly field
// has to be added here too. The two modes must be different objects, since memcpy does not allow
// overlap.
void copy(const FlightMode& from, FlightMode& to)
{
    std::memcpy(to.brakeMix, from.brakeMix, sizeof to.brakeMix);
    to.brakeSwitch = from.brakeSwitch;
    to.brakeDelayUp = from.brakeDelayUp;
    to.brakeDelayDown = from.brakeDelayDown;
    to.brakeOffset = from.brakeOffset;
    std::memcpy(to.brakeDiff, from.brakeDiff, sizeof to.brakeDiff);
    to.brakeSmooth = from.brakeSmooth;
    to.brakeElevatorCurve = from.brakeElevatorCurve;
    to.brakeAdjustSwitch = from.brakeAdjustSwitch;
    std::memcpy(to.brakeAdjust, from.brakeAdjust, sizeof to.brakeAdjust);
}

void showApplyKey(Form* form, int key, Model* model)
{
    Model::startEditing();
    const bool available = model->isAirbrakeAdjustAvailable();
    model->finishEditing(false);
    form->setButtonText(key, locale.get(cMESSAGE_APPLY), available ? BUTTON_TEXT : BUTTON_TEXT_ALT);
}

bool apply(Model* model, int index)
{
    Model::startEditing();
    // The availability test comes first, so the adjustment is not attempted without it.
    // finishEditing gets true only when the adjustment was applied.
    const bool done = model->isAirbrakeAdjustAvailable() && model->applyAirbrakeAdjust(index);
    model->finishEditing(done);
    return done;
}

int adjustLevel(Model& model)
{
    FlightMode* mode = model.getActualFlightMode(false);
    if (!mode || !mode->brakeAdjustSwitch.isAssigned())
        return 0;
    return mode->brakeAdjustSwitch.getValue();
}

int clamp(int value, int limit)
{
    return value < -limit ? -limit : (value > limit ? limit : value);
}

void bracket(char* out, std::size_t size, int value, int adjust, int level, int limit)
{
    if (adjust == 0)
        std::snprintf(out, size, "(    )");
    else
        std::snprintf(out, size, "(%d)", clamp(value + level * adjust / 4000, limit));
}

FlightMode* startEdit(FlightModeScope& scope)
{
    // Filling the boxes sets loading, so a change callback fired by that ends here and does not
    // write to the model.
    if (scope.loading || scope.shownIndex() < 0)
        return nullptr;
    Model::startEditing();
    FlightMode* shown = scope.shownMode();
    // Releases the bracket taken just above, so a null result means the caller has nothing to
    // finish.
    if (!shown)
        scope.model->finishEditing(false);
    return shown;
}

bool sharedKey(Form* form, ButtonCode key, bool symmetricKey)
{
    switch (key) {
    case KEY_1:
        // Without the symmetric key F1 is reported as unhandled, which leaves it free for the
        // calling screen.
        if (!symmetricKey)
            return false;
        SymmetricDisp_Toggle();
        FlightModeScope::showSymmetricKey(form, 0);
        return true;
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormReceiverOutput(), true);
        return true;
    case KEY_5:
    case KEY_ESC:
        Form::removeForm();
        return true;
    default:
        return false;
    }
}

void functionLabel(Model& model, short code, int message, String& out)
{
    int index = -1;
    if (ModelFunction* function = model.getFunctionById(code, &index))
        out.assign(function->label);
    else
        out.assign(*locale.get(message));
}

} // namespace AirbrakeCommon
