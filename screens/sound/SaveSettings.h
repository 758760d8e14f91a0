#pragma once

// Saves the settings as a settings screen closes, unless the transmitter is locked; a failed
// save shows its result on the status line for 3 s, and the next save tries again.
void saveSettingsUnlessLocked();
