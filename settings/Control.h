#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

enum ControlType : int32_t {
    CONTROL_NONE = 0,
    CONTROL_STICK = 1,
    CONTROL_PROPORTIONAL = 2,
    CONTROL_SWITCH2 = 3,
    CONTROL_SWITCH3 = 4,
    CONTROL_BUTTON = 5,
    CONTROL_PROPORTIONAL_DEADBAND = 7,
    CONTROL_AUTO = 8,
};

enum ControlRequired : uint8_t {
    REQUIRED_NONE = 0,
    REQUIRED_OFF = 1,
    REQUIRED_ON = 2,
    REQUIRED_CENTER = 3,
};

constexpr int cMAX_CONTROLS = 26;
constexpr int cMAX_SWITCH_INPUTS = 12;

// One hardware control: its type, thresholds, calibration and the values of the last step.
class ControlItem
{
public:
    static constexpr uint8_t cREQUIRED_MASK = 0x07;
    static constexpr uint8_t cBUTTON_MEMORY = 0x08;
    static constexpr uint8_t cLATCH = 0x10;

    int16_t id = 0;
    int32_t type = CONTROL_NONE;
    uint8_t flags = cLATCH;
    char name[4] = {};
    int16_t switchOn = 3000;
    int16_t switchOff = -3000;
    int16_t switchState = -4000;
    int16_t raw = 0;
    int16_t value = 0;
    uint8_t notInRequiredPosition = 0;
    int16_t calMin = -4000;
    int16_t calMax = 4000;
    int16_t calCenter = 0;

    ControlItem() = default;
    ControlItem(short id, ControlType type, const char* name);

    short getValue(bool calibrated);
    bool setValue(short raw, bool checkRequired);
    bool isInRequiredPosition();
    short getCalibrationData(short* min, short* max, short* center) const;
    void setCalibrationData(short min, short max, short center);
    void setRequiredPosition(ControlRequired required, bool buttonMemory);
    void setSwitchOnOff(short on, short off);
    void resetUserValues();
    bool isProportionalType() const;

    ControlRequired getRequiredPosition() const { return ControlRequired(flags & cREQUIRED_MASK); }
    bool hasButtonMemory() const { return flags & cBUTTON_MEMORY; }

private:
    short calibrate(short raw);
};

// A model's settings for one control, kept in the model and its file.
class ControlSuplement
{
public:
    int16_t id = 0;
    int32_t type = CONTROL_NONE;
    int32_t requiredPosition = REQUIRED_NONE;
    uint8_t buttonMemory = 0;
    int16_t switchOn = 3000;
    int16_t switchOff = -3000;
};

// The table of the transmitter's hardware controls, read from the host once per step.
class Control
{
public:
    Control();
    ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    int getControlsCount() const { return cMAX_CONTROLS; }
    ControlItem* getItem(int index);
    ControlItem* getItemById(int id, int* index);
    ControlType setControlType(int index, ControlType type);
    int detectControls();
    bool getValues(bool checkRequired);
    short getPPMInput(unsigned char channel) const;
    short getStudentInput(unsigned char channel) const;
    short getAccelInput(unsigned char axis) const;
    short getGyroInput(unsigned char axis) const;
    int load();
    // Writes the calibration file at once (after the saves handed to the file worker); 0 or 18.
    int save();
    // The same save on the file worker; done (may be null) gets 0 or 18 on the firmware thread.
    void saveInBackground(std::function<void(int)> done);
    static const unsigned char* getSwitchTable(unsigned short hardwareId, unsigned int* reversedMask);
    void setAdditionalCalibration(short, short) {}

    // The type of a control as published for the window's thread, which adapts its
    // switch widgets to it while the firmware may change it.
    ControlType getSharedType(int index) const;
    // Stores a type as it is, without resolving automatic detection, and publishes it.
    void setRawControlType(int index, int type);

    // One pointer per item to its name, in table order, for choosers.
    const char* names[cMAX_CONTROLS];
    // Switch types detected for Sa … Sl.
    ControlType inputTypes[cMAX_SWITCH_INPUTS];

private:
    void publishType(int index);

    ControlItem items_[cMAX_CONTROLS];
    std::atomic<int32_t> sharedTypes_[cMAX_CONTROLS];
    // Set after a load failed: the next save keeps the old file aside first.
    bool loadFailed_ = false;
};

extern int16_t accelInputs[3];
extern int16_t gyroInputs[3];
extern int16_t PPMInputs[8];
extern int16_t studentInputs[32];
extern int16_t PPMInputsTimeout;
extern int16_t packetTimeout1;
extern int16_t packetTimeout2;
extern int16_t packetTimeout900;
// Trainer packets accepted since the radio service screen last took them: from the PPM input
// and from the wireless student.
extern uint16_t ppmInputPackets;
extern uint16_t studentPackets;

extern const ControlType CONTROLS_AUXILIARY_TYPES[6];
extern const char* const CONTROLS_AUXILIARY_NAMES[6];
extern const unsigned char RV16_24_SWITCH_IDS[12];
extern const unsigned char RW16_24_SWITCH_IDS[12];
extern const unsigned char RW12_SWITCH_IDS[12];
