/*
 * Fills a menu with rows that each open a screen through an instance function. One static routine,
 * buildRows(), supplies the rows both for the constructor and for the later rebuild(), so the two
 * cannot drift apart. Which rows appear depends on whether a model is loaded and on its type,
 * hence the rebuild when Enter arrives with a change pending.
 */
#include "ui/main/FormModelMenu.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/devices/FormDevices.h"
#include "screens/setup/FormBasicProperties.h"
#include "screens/setup/FormFunctionAssignment.h"
#include "screens/setup/FormImageSettings.h"
#include "screens/setup/FormModelType.h"
#include "screens/setup/FormSelectModel.h"
#include "screens/setup/FormServoAssignment.h"
#include "screens/setup/FormServoParams.h"
#include "screens/setup/FormSwashMix.h"
#include "ui/Frame.h"

namespace {

// "Swash-Type" 2 and the "Spirit" head ("Heli" 1) have no swash mix.
constexpr uint32_t kSwashWithoutMix = 2;
constexpr uint8_t kHeliSpirit = 1;

} // namespace

FormModelMenu::FormModelMenu() : MenuForm(37, false)
{
    setHelp(47);
    buildRows(this);
    // Comes last, when the rows are in place.
    restoreSubMenuRow();
}

Form* FormModelMenu::instance(void*)
{
    return new FormModelMenu();
}

void FormModelMenu::buildRows(MenuForm* menu)
{
    menu->addRow(59, &Images::Select, FormSelectModel::instance, true);
    menu->addRow(60, &Images::NewModel, FormModelType::instance, true);
    // Without a loaded model the menu ends after the first two rows, and activeModel() is not
    // reached.
    if (!modelLoaded())
        return;
    const Model& model = activeModel();
    menu->addRow(61, &Images::Basic, FormBasicProperties::instance, true);
    menu->addRow(627, &Images::Images, FormImageSettings::instance);
    menu->addRow(62, &Images::Function, FormFunctionAssignment::instance);
    menu->addRow(63, &Images::Servos, FormServoAssignment::instance);
    if (model.modelType == MODEL_HELI && model.swashType != kSwashWithoutMix && model.heli != kHeliSpirit)
        menu->addRow(338, &Images::Swashmix, FormSwashMix::instance);
    menu->addRow(64, &Images::ServoSetup, FormServoParams::instance);
    menu->addRow(548, &Images::DevExplorer, FormDevices::instance);
}

bool FormModelMenu::buttonClicked(ButtonCode key, int)
{
    // The flag is cleared before the rebuild, so one change leads to one rebuild; with no change
    // pending, Enter falls through and is reported as unhandled.
    if (key == KEY_ENTER && changed) {
        changed = false;
        rebuild(buildRows);
        return true;
    }
    if (key == KEY_ESC && frame()->isFocused()) {
        requestClose();
        return true;
    }
    return false;
}
