#include "model/ModelDefaultLabels.h"

#include "model/Model.h"
#include "model/ModelFunction.h"
#include "settings/Locale.h"

namespace {

struct DefaultLabel
{
    unsigned char types; // bit (1 << model type)
    short code;
    short message;
    const char* suffix;
    bool cutToNine;
};

constexpr unsigned char cAERO = 1 << MODEL_AERO;
constexpr unsigned char cHELI = 1 << MODEL_HELI;
constexpr unsigned char cGENERAL = 1 << MODEL_GENERAL;
constexpr unsigned char cCOPTER = 1 << MODEL_COPTER;

const DefaultLabel kLabels[] = {
    {cAERO, FUNC_AILERON, 107, "", false},
    {cAERO, FUNC_ELEVATOR, 108, "", false},
    {cAERO, FUNC_RUDDER, 109, "", false},
    {cAERO | cHELI, FUNC_THROTTLE, 110, "", false},
    {cAERO, FUNC_FLAP, 112, "", false},
    {cAERO, FUNC_AIRBRAKE, 111, "", false},
    {cAERO | cCOPTER, FUNC_GEAR, 113, "", false},
    {cAERO | cHELI | cCOPTER, FUNC_GYRO, 300, "", false},
    {cHELI, FUNC_COLLECTIVE, 297, "", false},
    {cHELI, FUNC_HELI_ROLL, 296, "", false},
    {cHELI, FUNC_HELI_PITCH, 449, "", false},
    {cHELI, FUNC_HELI_YAW, 298, "", false},
    {cAERO | cHELI | cCOPTER, FUNC_GYRO2, 300, "2", true},
    {cAERO | cHELI | cCOPTER, FUNC_GYRO3, 300, "3", true},
    {cHELI, FUNC_GOVERNOR, 341, "", false},
    {cCOPTER, FUNC_THROTTLE, 671, "", false},
    {cCOPTER, FUNC_AILERON, 668, "", false},
    {cCOPTER, FUNC_ELEVATOR, 669, "", false},
    {cCOPTER, FUNC_RUDDER, 670, "", false},
    {cCOPTER, FUNC_FLIGHT_MODE_CHANNEL, 38, "", false},
    {cCOPTER, FUNC_GIMBAL_ROLL, 618, " R", false},
    {cCOPTER, FUNC_GIMBAL_PITCH, 618, " P", false},
    {cCOPTER, FUNC_GIMBAL_YAW, 618, " Y", false},
    {cGENERAL, FUNC_THROTTLE, 122, "", false},
};

// The assignment treats every type other than aeroplane, helicopter and multicopter as general.
int typeBit(int modelType)
{
    if (modelType == MODEL_AERO || modelType == MODEL_HELI || modelType == MODEL_COPTER)
        return 1 << modelType;
    return cGENERAL;
}

} // namespace

bool defaultFunctionLabel(int modelType, short code, MessageText text, void* context, String* label)
{
    const int bit = typeBit(modelType);
    for (const DefaultLabel& entry : kLabels) {
        if ((entry.types & bit) == 0 || entry.code != code)
            continue;
        const char* message = text(entry.message, context);
        if (!message)
            return false;
        label->assign(message);
        if (entry.cutToNine)
            label->paddingTo(9, true, ' ');
        label->append(entry.suffix);
        return true;
    }
    return false;
}

const char* currentMessageText(int id, void*)
{
    String* text = locale.get(static_cast<LocaleMessages>(id));
    return text ? text->c_str() : nullptr;
}

const char* englishMessageText(int id, void*)
{
    return locale.getDefault(static_cast<LocaleMessages>(id));
}

void DefaultLabelTexts::capture()
{
    int n = 0;
    for (const DefaultLabel& entry : kLabels) {
        bool known = false;
        for (int i = 0; i < n && !known; ++i)
            known = entries[i].id == entry.message;
        if (known || n == cCOUNT)
            continue;
        entries[n].id = entry.message;
        const char* message = currentMessageText(entry.message, nullptr);
        entries[n].text.assign(message ? message : "");
        ++n;
    }
}

const char* DefaultLabelTexts::text(int id, void* context)
{
    const auto* self = static_cast<const DefaultLabelTexts*>(context);
    for (const Entry& entry : self->entries) {
        if (entry.id == id)
            return entry.text.c_str();
    }
    return nullptr;
}
