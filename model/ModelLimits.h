/*
 * Sets the compile-time bounds for the lists and fixed tables of a model. The code that appends to
 * a list compares its count with the bound first and refuses the addition when it is reached. A
 * value must not exceed 255, the range of the type.
 */
#pragma once

// Limits of one model memory; 8-bit constants so they fit the lists' counts everywhere.
constexpr unsigned char cMAX_FUNCTIONS = 24;
constexpr unsigned char cMAX_FLIGHT_MODES = 10;
constexpr unsigned char cMAX_MIXES = 30;
constexpr unsigned char cMAX_LOGIC_SWITCHES = 24;
constexpr unsigned char cMAX_TIMERS = 10;
constexpr unsigned char cMAX_SEQUENCES = 10;
constexpr unsigned char cMAX_DEVICE_COMMANDS = 24;
constexpr unsigned char cMAX_TELEMETRY_CONTROLS = 16;
constexpr unsigned char cMAX_TELEMETRY_ITEMS = 80;
constexpr unsigned char cMAX_ALARMS = 40;
constexpr unsigned char cMAX_SOUNDEVENTS = 40;
// Counts per flight mode, with displayed items of every kind sharing the one list.
constexpr unsigned char cMAX_DISPLAYED_TIMERS = 40;
constexpr unsigned char cMAX_ROUND_TIMES = 40;
constexpr unsigned char cMAX_VOICE_SINGLE_OUTPUTS = 10;
constexpr unsigned char cOUTPUT_CHANNELS = 24;

// Further fixed tables of a model.
constexpr unsigned char cMAX_USER_MENU = 57;
constexpr unsigned char cMAX_CONTROL_SUPLEMENTS = 26;
constexpr unsigned char cMAX_LUA_APPS = 10;
constexpr unsigned char cMAX_LUA_CONTROLS = 10;
constexpr unsigned char cMAX_OXN_PARAMS = 16;
constexpr unsigned char cMAX_SOUNDS_OF_CONTROLS = 6;
constexpr unsigned char cMAX_LOG_CONTROLS = 4;
// Also sizes the local copy with which addFunction restores the trainer slots.
constexpr unsigned char cMAX_TRAINER_CHANNELS = 4;
constexpr unsigned char cMAX_TRIMS = 6;
constexpr unsigned char cMORSE_LETTERS = 26;
