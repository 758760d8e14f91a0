#pragma once

// Whether the transmitter turns off while an external supply charges it.
bool shutDownWhenCharging();
