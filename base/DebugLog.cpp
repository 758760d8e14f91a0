/*
 * Defines the logging categories, each with an info threshold, so debug lines stay silent until
 * enabled.
 */
#include "base/DebugLog.h"

Q_LOGGING_CATEGORY(lcFiles, "vela.files", QtInfoMsg)
Q_LOGGING_CATEGORY(lcClock, "vela.clock", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDevices, "vela.devices", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLua, "vela.lua", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHost, "vela.host", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTools, "vela.tools", QtInfoMsg)
