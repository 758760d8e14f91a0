/*
 * Shows which controls differ from the model's stored layout and holds the user there until a
 * choice is made. KEY_1 switches off, KEY_3 clears the stored difference and closes; other keys,
 * ESC included, are refused. The picture, the rectangles and the bar come from the FormViolated
 * code, but the timer here never closes the form.
 */
#include "screens/system/FormViolatedInputs.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "model/Model.h"
#include "model/runtime/TransmitterVariant.h"
#include "model/telemetry/TelemetryLists.h"
#include "screens/system/FormViolated.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"

#include <cstdio>

namespace {

constexpr int cMESSAGE_OFF = 7;
constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_LAYOUT_CHANGED = 431;
constexpr int cMESSAGE_INPUT_ERROR = 695;
constexpr int cWARNING_SECONDS = 2;

} // namespace

FormViolatedInputs::FormViolatedInputs() : blink(true), model(&config.model), savedPowerFormDisabled(powerFormDisabled)
{
    setButtonText(0, locale.get(cMESSAGE_OFF));
    setButtonText(2, locale.get(cMESSAGE_OK));
    powerFormDisabled = true;
}

FormViolatedInputs::~FormViolatedInputs()
{
    powerFormDisabled = savedPowerFormDisabled;
}

bool FormViolatedInputs::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        // Telemetry is stopped first, while the model is still running.
        model->stopTelemetry();
        TurnOff();
        return true;
    case KEY_3:
        Model::startEditing();
        model->clearControlDifferent();
        model->finishEditing(false);
        removeForm();
        return true;
    default:
        return false;
    }
}

bool FormViolatedInputs::timerCallback()
{
    blink = !blink;
    // The message is given for a limited time, so it is set again on each tick to stay up while
    // the form is open.
    setStatusMessage(locale.get(cMESSAGE_LAYOUT_CHANGED), cWARNING_SECONDS);
    return true;
}

void FormViolatedInputs::printForm(DisplayAdapter* view)
{
    drawDevicePicture(view);
    unsigned char count = 0;
    const ControlRect* positions = FormViolated::getPositions(&count);
    if (blink) {
        Control& controls = config.control;
        // controlDifferent has one bit per control index, and shifting a 32-bit value by 32 or
        // more is undefined, hence the bound. The bit goes by index but the rectangle by id: a
        // control at n = 3 with id 5 tests bit value 8 and fills positions[4].
        for (int n = 0; n < controls.getControlsCount() && n < 32; ++n) {
            const ControlItem* item = controls.getItem(n);
            if (!item || !(model->controlDifferent & (1u << n)) || item->id < 1 || item->id > count)
                continue;
            const ControlRect& r = positions[item->id - 1];
            view->filledRectangle(r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
        }
    }
    if (isRWXX()) {
        char text[96];
        const String* error = locale.get(cMESSAGE_INPUT_ERROR);
        // A missing message becomes an empty text, as %s must not be given a null pointer.
        std::snprintf(text, sizeof text, "%s: P9, P10, Sm, Sn, So, Sp", error ? error->c_str() : "");
        drawDeviceBar(view, text, nullptr);
    }
}
