/*
 * Replaces the key handling of the base box with a dialog for choosing a telemetry value. The base
 * keeps the pointer taken from the text list at construction, so that list must not reallocate
 * while the box lives.
 */
#include "ui/widgets/TelemetrySelectBox.h"

#include "model/TimerTelemList.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormInputTelemetry.h"

TelemetrySelectBox::TelemetrySelectBox(const Vector<TimerTelemList>& e, Vector<String*>& t, Font_Enum font,
                                       bool rightAlign)
    : Selectbox(t.begin(), static_cast<int>(t.count()), font, rightAlign), entries(&e), texts(&t)
{
    dialogMode = 1;
}

TelemetrySelectBox::~TelemetrySelectBox() = default;

bool TelemetrySelectBox::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    if (FormManager* manager = FormManager::instance(nullptr)) {
        // The callback needs a return value of exactly 1; with any other, the box just returns the
        // focus.
        if (manager->addForm(new FormInputTelemetry(this), true) == 0 && manager->lastReturnValue == 1 && callback)
            callback(context, this);
    }
    editing = 0;
    enterHeld = 0;
    returnFocus();
    preventDefault();
    return true;
}
