#include "screens/sound/SaveSettings.h"

#include "settings/Config.h"
#include "settings/Locale.h"
#include "settings/LocaleMessages.h"
#include "ui/Form.h"

void saveSettingsUnlessLocked()
{
    if (config.isLocked())
        return;
    const int result = config.save();
    if (result != 0)
        Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), 3);
}

bool closeSavingSettings(ButtonCode key)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    saveSettingsUnlessLocked();
    Form::removeForm();
    return true;
}
