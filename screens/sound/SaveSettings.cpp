/*
 * Gives settings screens one way out: the background save, skipped while locked, is started before
 * the form is removed.
 */
#include "screens/sound/SaveSettings.h"

#include "settings/Config.h"
#include "ui/Form.h"

void saveSettingsUnlessLocked()
{
    if (!config.isLocked())
        config.saveInBackground();
}

bool closeSavingSettings(ButtonCode key)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    saveSettingsUnlessLocked();
    Form::removeForm();
    return true;
}
