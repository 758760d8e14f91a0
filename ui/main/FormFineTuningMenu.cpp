/*
 * Offers the tuning screens that fit the active model. The common rows frame a middle part chosen
 * by model type, and for an aeroplane also by servos, tail, wing and gyro flags; links of Lua
 * applications close the list. The rows are decided once, while the menu is built, so a later
 * change to the model shows when the menu is built again.
 */
#include "ui/main/FormFineTuningMenu.h"

#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "screens/tuning/FormAilevator.h"
#include "screens/tuning/FormAirbrake.h"
#include "screens/tuning/FormDelta.h"
#include "screens/tuning/FormDifferential.h"
#include "screens/tuning/FormDigitalTrim.h"
#include "screens/tuning/FormDrExpo.h"
#include "screens/tuning/FormFlightMode.h"
#include "screens/tuning/FormFlightTrim.h"
#include "screens/tuning/FormFuncCurveDisplay.h"
#include "screens/tuning/FormGovernor.h"
#include "screens/tuning/FormGyro2.h"
#include "screens/tuning/FormMixer.h"
#include "screens/tuning/FormSnapRoll.h"
#include "screens/tuning/FormThrottleLimit.h"
#include "screens/tuning/FormVTail.h"

namespace {

constexpr int kLuaMenuId = 2;
constexpr short kAileronFunction = 1;
enum TailType : uint32_t { TAIL_NORMAL = 0, TAIL_VTAIL = 1, TAIL_AILEVATOR = 2, TAIL_NONE = 3, TAIL_DELTA = 4 };

// One of the three gyro flags is enough.
bool anyGyro(const Model& model)
{
    return (model.heliFlags & (Model::HELI_GYRO1 | Model::HELI_GYRO2 | Model::HELI_GYRO3)) != 0;
}

} // namespace

FormFineTuningMenu::FormFineTuningMenu() : MenuForm(54, false)
{
    setHelp(26);
    buildRows(this);
    restoreSubMenuRow();
}

Form* FormFineTuningMenu::instance(void*)
{
    return new FormFineTuningMenu();
}

// Static and given the menu to fill, so the same rows can be put into another MenuForm than this
// one.
void FormFineTuningMenu::buildRows(MenuForm* menu)
{
    const Model& model = activeModel();
    menu->addRow(65, &Images::Fmode, FormFlightMode::instance);
    menu->addRow(361, &Images::Digitrim, FormDigitalTrim::instance);
    menu->addRow(66, &Images::Function, FormFlightTrim::instance);
    menu->addRow(67, &Images::Expo, FormDrExpo::instance);
    menu->addRow(70, &Images::CurveIcon, FormFuncCurveDisplay::instance);
    // A helicopter gets the gyro row without a look at its gyro flags, unlike the copter and the
    // aeroplane below; its governor row does depend on a flag.
    if (model.modelType == MODEL_HELI) {
        menu->addRow(339, &Images::Gyro, FormGyro2::instance);
        if (model.heliFlags & Model::HELI_GOVERNOR)
            menu->addRow(342, &Images::Swashmix, FormGovernor::instance);
    }
    if (model.modelType == MODEL_COPTER && anyGyro(model))
        menu->addRow(339, &Images::Gyro, FormGyro2::instance);
    if (model.modelType == MODEL_AERO) {
        // Differential needs at least two servos on the aileron function: with one servo the row
        // is left out.
        if (model.getServoCount(kAileronFunction) > 1)
            menu->addRow(367, &Images::Diff, FormDifferential::instance);
        if (model.tailType == TAIL_VTAIL)
            menu->addRow(384, &Images::VTailIcon, FormVTail::instance);
        else if (model.tailType == TAIL_AILEVATOR)
            menu->addRow(385, &Images::Ailevator, FormAilevator::instance);
        else if (model.tailType == TAIL_DELTA)
            menu->addRow(386, &Images::Delta, FormDelta::instance);
        if (model.wingType != 0)
            menu->addRow(441, &Images::Butterfly, FormAirbrake::instance);
        // V-tail and delta models get no snap roll row. An ailevator model gets both its own tail
        // row above and this one.
        if (model.tailType == TAIL_NORMAL || model.tailType == TAIL_AILEVATOR || model.tailType == TAIL_NONE)
            menu->addRow(505, &Images::Snaproll, FormSnapRoll::instance);
        if (anyGyro(model))
            menu->addRow(339, &Images::Gyro, FormGyro2::instance);
    }
    if (model.modelType == MODEL_HELI)
        menu->addRow(461, &Images::ThroLimit, FormThrottleLimit::instance);
    // The mixer stays the last built-in row for every model type; the Lua links go below it.
    menu->addRow(68, &Images::Mix, FormMixer::instance);
    Lua::appendLuaLinks(menu->frame(), kLuaMenuId);
}

bool FormFineTuningMenu::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ESC)
        return false;
    requestClose();
    return true;
}
