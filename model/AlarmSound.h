#pragma once

#include "base/String.h"
#include "model/SwitchItem.h"

// One telemetry alarm of the model.
class AlarmSound
{
public:
    enum Mode : unsigned char {
        KIND_MASK = 0x07,
        REPEAT_MASK = 0x18,
        REPEAT_SHIFT = 3,
        MODE_GREATER = 0x20,
        MODE_WAS_ABOVE = 0x40,
        MODE_THROTTLE_IDLE = 0x80,
    };
    enum Flags : unsigned char {
        FLAG_ACTIVE = 0x01,
        FLAG_VOICE = 0x02,
        FLAG_RAISED = 0x04,
        FLAG_PREFLIGHT = 0x08,
        FLAG_SATISFIED = 0x10,
    };

    unsigned int sensorId = 0;
    unsigned char param = 0;
    SwitchItem trigger;
    char file[15] = {};
    unsigned char mode = 2 | (1 << REPEAT_SHIFT);
    unsigned char flags = FLAG_RAISED;
    unsigned char vibration = 0;
    int value = 0;
    unsigned char decimals = 0;
    unsigned char count = 0;

    // The receiver-voltage alarm (sensor 0, parameter 1): it stays whatever its place in the list.
    bool isReceiverAlarm() const { return sensorId == 0 && param == 1; }
};

// A sound played when a switch turns on.
class EventSound
{
public:
    SwitchItem trigger;
    char file[15] = {};
    unsigned char delay = 0;
    unsigned char repeat = 0;
    unsigned char pending = 0;
    unsigned char lastOn = 1;
    short timer = 0;
};

// The sound of one proportional control.
class SoundOfControl
{
public:
    enum Type : int {
        TYPE_NONE = 0,
        TYPE_CENTER_BEEP = 1,
        TYPE_VOICE = 2,
        TYPE_VIBRATION = 3,
    };

    SwitchItem control;
    char file[15] = {};
    signed char last = 127;
    unsigned char steady = 127;
    int type = TYPE_NONE;

    SoundOfControl() : control(true, false) { control.makeProportional(); }
    void reset();
};

// The model's audio player.
class AudioPlayerSetting
{
public:
    enum Flags : unsigned char {
        FLAG_CONTINUOUS = 0x01,
        FLAG_NEXT_ON = 0x02,
        FLAG_PREV_ON = 0x04,
    };

    String path;
    SwitchItem next;
    SwitchItem prev;
    unsigned char playerFlags = FLAG_NEXT_ON | FLAG_PREV_ON;
    String current;
    unsigned char working = 0;

    void reset();
};

// One of the vario's three settings records.
class VarioSettings
{
public:
    unsigned char enabled = 0;
    unsigned int sensorId = 0;
    unsigned char param = 0;
    int deadZonePos = 0;
    int deadZoneNeg = 0;
    int min = -10;
    int center = 0;
    int max = 10;
    unsigned char decimals = 0;
};

class Vario
{
public:
    static constexpr int cSETTINGS = 3;

    unsigned int mode = 0;
    SwitchItem switchItem;
    VarioSettings settings[cSETTINGS];
    short output = 0;
    // Run time, mode 3: the climb flag an application hands over with its tone value.
    unsigned char luaFlag = 0;

    Vario();
    void reset();
    VarioSettings* getSettings(unsigned char index);
    // 0 … 2: the settings record the switch selects.
    int getCurrentSettingsIndex();
    // Percent -100 … 100 for the vario screen; *invalid stays set while there is no value.
    short getAlarmValue(bool* positive, bool frozen, bool* invalid, short dt, bool* noDeadZone);
};
