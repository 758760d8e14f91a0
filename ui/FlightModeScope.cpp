/*
 * Keeps an edit screen on the model's active flight mode and supplies the steps for switching a
 * value between one mode and all modes. The shown position is stored in the form, set at
 * construction and moved by follow(). The header's toggle() takes the press, reads the flag, asks
 * if needed, and then edits between beginEdit() and endEdit().
 */
#include "ui/FlightModeScope.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Locale.h"
#include "ui/Form.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Buttonbox.h"

namespace {

constexpr int cMESSAGE_SYMMETRIC = 23;
constexpr int cMESSAGE_GLOBAL = 207;
constexpr int cMESSAGE_APPLY_CHANGES = 360;

} // namespace

FlightModeScope::FlightModeScope(Form* f, Model* m) : form(f), model(m)
{
    form->flightModeIndex = static_cast<int16_t>(model->actualFlightMode);
}

bool FlightModeScope::follow()
{
    if (form->flightModeIndex == model->actualFlightMode)
        return false;
    form->flightModeIndex = static_cast<int16_t>(model->actualFlightMode);
    return true;
}

int FlightModeScope::shownIndex() const
{
    return form->flightModeIndex;
}

FlightMode* FlightModeScope::shownMode()
{
    return model->getFlightMode(form->flightModeIndex);
}

FlightMode* FlightModeScope::modeAt(int index)
{
    return model->getFlightMode(index);
}

int FlightModeScope::modeCount() const
{
    return model->flightModeCount;
}

const Image* FlightModeScope::picture(bool global)
{
    return global ? &Images::Global : &Images::Single;
}

void FlightModeScope::show(Buttonbox* button, bool global)
{
    if (button)
        button->image = picture(global);
}

bool FlightModeScope::takePress(Buttonbox* button)
{
    // Clearing the mark makes one press count once, even if the caller then ignores it.
    if (!button || !button->selected)
        return false;
    button->selected = false;
    return true;
}

bool FlightModeScope::confirmGlobal()
{
    // Any answer other than 1 leaves the value on Single.
    return askYesNo(locale.get(cMESSAGE_APPLY_CHANGES), locale.get(cMESSAGE_GLOBAL)) == 1;
}

void FlightModeScope::beginEdit()
{
    Model::startEditing();
}

void FlightModeScope::endEdit()
{
    model->finishEditing(true);
}

// Reads inside its own editing bracket and finishes with false, where endEdit() passes true.
bool FlightModeScope::readFlag(const uint8_t* flags, uint8_t bit)
{
    Model::startEditing();
    const bool set = (*flags & bit) != 0;
    model->finishEditing(false);
    return set;
}

void FlightModeScope::showSymmetricKey(Form* form, int key)
{
    form->setButtonText(key, locale.get(cMESSAGE_SYMMETRIC), SymmetricDisp_Get() ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
}

// Example with limits -100 to 100: a partner going from 10 to 30 moves a related 90 to 110, which
// is clamped to 100.
int FlightModeScope::moveRelated(int related, int newValue, int storedValue, int min, int max)
{
    const int moved = related + (newValue - storedValue);
    return moved < min ? min : (moved > max ? max : moved);
}
