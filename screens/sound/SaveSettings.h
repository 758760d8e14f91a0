#pragma once

#include "ui/ButtonCode.h"

// Saves the settings as a settings screen closes, unless the transmitter is locked; a failed
// save shows its result on the status line for 3 s, and the next save tries again.
void saveSettingsUnlessLocked();

// KEY_5 and KEY_ESC close a settings screen, saving as above; true when the key closed it.
bool closeSavingSettings(ButtonCode key);
