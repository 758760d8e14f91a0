#pragma once

#include "base/Vector.h"
#include "ui/Form.h"

class FormComponent;

// "Heli Tuning": the screens that tune the active helicopter, in one short menu. Closes at once
// for a model that is no helicopter.
class FormWizard : public Form
{
public:
    enum RowKind : uint8_t {
        ROW_SWASH_MIX,
        ROW_SPIRIT,
        ROW_FLIGHT_MODES,
        ROW_FUNCTION_CURVES,
        ROW_THROTTLE_CURVE,
        ROW_PITCH_CURVE,
        ROW_GYRO,
        ROW_GOVERNOR,
    };

    FormWizard();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }

    void buildMenu();

    static void indexChangedCallback(void* context, FormComponent* sender);
    static void selectedIndexChanged(void* context, FormComponent* sender);

    Vector<uint8_t> rowKinds;
    bool flightModesAsked;
    bool throttleAsked;
    bool pitchAsked;

private:
    void openSpirit();
    void askFlightModes();
    void openCurve(short code, int rowMessage, bool* asked);
};
