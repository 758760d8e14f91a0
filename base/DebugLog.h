#pragma once

#include <QLoggingCategory>

// Debug lines go through these categories. All are off by default and are switched on with
// QT_LOGGING_RULES, e.g. "vela.*.debug=true" or "vela.files.debug=true"; warnings stay on.
Q_DECLARE_LOGGING_CATEGORY(lcFiles)   // "vela.files": files opened and closed
Q_DECLARE_LOGGING_CATEGORY(lcClock)   // "vela.clock": clock settings
Q_DECLARE_LOGGING_CATEGORY(lcDevices) // "vela.devices": device table and link packets
Q_DECLARE_LOGGING_CATEGORY(lcLua)     // "vela.lua": serial port of Lua applications
Q_DECLARE_LOGGING_CATEGORY(lcHost)    // "vela.host": data folder, joystick, simulator links
Q_DECLARE_LOGGING_CATEGORY(lcTools)   // "vela.tools": desktop tools and self-tests
