/*
 * Turns raw host readings into control values between -4000 and 4000 and keeps the calibration of
 * the controls in a JSON file. Control owns a fixed table of ControlItem objects; getValues() is
 * the read that passes each reading through ControlItem::setValue(), which calibrates it and can
 * force it to a required position. getValue() then hands out that value or a switch state derived
 * from it. load() and the two save paths share the calibration file and loadFailed_, while type
 * changes are also published to an atomic copy that getSharedType() reads.
 */
#include "settings/Control.h"

#include "base/FileWork.h"
#include "base/HostInputs.h"
#include "base/Json.h"
#include "settings/BadFileCopy.h"
#include "settings/Config.h"
#include "settings/WholeFileSave.h"

#include <cstring>
#include <string>
#include <utility>

int16_t accelInputs[3];
int16_t gyroInputs[3];
int16_t PPMInputs[8];
int16_t studentInputs[32];
int16_t PPMInputsTimeout = 100;
// No radio module is attached, so every link starts (and stays) silent.
int16_t packetTimeout1 = 2000;
int16_t packetTimeout2 = 2000;
int16_t packetTimeout900 = 2000;
uint16_t ppmInputPackets = 0;
uint16_t studentPackets = 0;

const ControlType CONTROLS_AUXILIARY_TYPES[6] = {
    CONTROL_PROPORTIONAL_DEADBAND, CONTROL_PROPORTIONAL_DEADBAND, CONTROL_SWITCH2,
    CONTROL_SWITCH2, CONTROL_SWITCH3, CONTROL_SWITCH3,
};
const char* const CONTROLS_AUXILIARY_NAMES[6] = {"P9", "P10", "Sm", "Sn", "So", "Sp"};
const unsigned char RV16_24_SWITCH_IDS[12] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
// A 0 entry has no control behind it: getItemById() finds nothing for ids below 1.
const unsigned char RW16_24_SWITCH_IDS[12] = {9, 10, 11, 12, 0, 0, 13, 14, 15, 16, 19, 20};
const unsigned char RW12_SWITCH_IDS[12] = {9, 11, 10, 0, 0, 0, 0, 13, 12, 14, 0, 0};

namespace {

constexpr short cVALUE_MAX = 4000;
constexpr short cDEADBAND = 400;

// (r - from) * 4000 / divisor, or 0 when the divisor leaves no range to scale over.
short scale(int r, int from, int divisor)
{
    if (divisor <= 0)
        return 0;
    return static_cast<short>((r - from) * cVALUE_MAX / divisor);
}

} // namespace

ControlItem::ControlItem(short id, ControlType type, const char* name) : id(id), type(type)
{
    if (name) {
        std::strncpy(this->name, name, sizeof this->name - 1);
        this->name[sizeof this->name - 1] = '\0';
    }
    if (type == CONTROL_SWITCH2 || type == CONTROL_BUTTON)
        value = -cVALUE_MAX;
}

// Maps a raw reading to the common range by type. Switches with two states and buttons carry their
// state in cLATCH, and a button with memory also builds on the previous value, so the result
// depends on earlier calls.
short ControlItem::calibrate(short r)
{
    switch (type) {
    case CONTROL_STICK:
    case CONTROL_PROPORTIONAL:
        if (r < calMin)
            return -cVALUE_MAX;
        if (r > calMax)
            return cVALUE_MAX;
        // Each side of the centre is scaled by its own span. With min -3000, centre 100 and max
        // 3100, a reading of 1600 gives 1500 * 4000 / 3000 = 2000, and -1450 gives 1550 * 4000 /
        // 3100, negated to -2000.
        if (r >= calCenter)
            return calMax == calCenter ? 0 : scale(r, calCenter, calMax - calCenter);
        return calMin == calCenter ? 0 : -scale(calCenter, r, calCenter - calMin);
    case CONTROL_PROPORTIONAL_DEADBAND:
        if (r < calMin)
            return -cVALUE_MAX;
        if (r > calMax)
            return cVALUE_MAX;
        // The dead band is cut out of the span, so the output leaves 0 smoothly at its edge
        // instead of jumping. With centre 0 and max 4000, a reading of 2200 gives 1800 * 4000 /
        // 3600 = 2000.
        if (r < calCenter - cDEADBAND)
            return -scale(calCenter - cDEADBAND, r, calCenter - calMin - cDEADBAND);
        if (r <= calCenter + cDEADBAND)
            return 0;
        return scale(r, calCenter + cDEADBAND, calMax - calCenter - cDEADBAND);
    case CONTROL_SWITCH2:
        // Between the two limits the latch keeps the last state, so a reading that wavers around 0
        // switches nothing.
        if (r > 3000)
            flags |= cLATCH;
        else if (r < -3000)
            flags &= ~cLATCH;
        return (flags & cLATCH) ? cVALUE_MAX : -cVALUE_MAX;
    case CONTROL_SWITCH3:
        if (r > 3000)
            return cVALUE_MAX;
        if (r < -3000)
            return -cVALUE_MAX;
        return 0;
    case CONTROL_BUTTON:
        if (!(flags & cBUTTON_MEMORY)) {
            if (r > 3000)
                flags |= cLATCH;
            else if (r <= 2499)
                flags &= ~cLATCH;
            return (flags & cLATCH) ? cVALUE_MAX : -cVALUE_MAX;
        }
        // With memory the latch means armed: one press toggles once, however long it is held.
        if (flags & cLATCH) {
            if (r > 3000) {
                flags &= ~cLATCH;
                return value <= 0 ? cVALUE_MAX : -cVALUE_MAX;
            }
        } else if (r <= 2499) {
            flags |= cLATCH;
        }
        return value;
    default:
        return 0;
    }
}

// Returns false when a checked control is out of position. In that case raw keeps the real reading
// while value is replaced by the required one, and the next toggle of a memory button starts from
// that replaced value.
bool ControlItem::setValue(short r, bool checkRequired)
{
    raw = r;
    value = calibrate(r);
    if (!checkRequired || isInRequiredPosition())
        return true;
    switch (getRequiredPosition()) {
    case REQUIRED_ON:
        value = cVALUE_MAX;
        break;
    case REQUIRED_OFF:
        value = -cVALUE_MAX;
        break;
    default:
        // For a required centre: 0 where the type has a middle, the off end where it has none.
        value = (type == CONTROL_STICK || type == CONTROL_PROPORTIONAL || type == CONTROL_SWITCH3
                 || type == CONTROL_PROPORTIONAL_DEADBAND)
                    ? 0
                    : -cVALUE_MAX;
        break;
    }
    // A memory button is not reported as out of position, since the forced value has become its
    // stored state.
    return type == CONTROL_BUTTON && hasButtonMemory();
}

bool ControlItem::isInRequiredPosition()
{
    bool inPosition = true;
    if (type != CONTROL_NONE) {
        switch (getRequiredPosition()) {
        case REQUIRED_OFF:
            inPosition = value <= switchOff;
            break;
        case REQUIRED_ON:
            inPosition = value >= switchOn;
            break;
        case REQUIRED_CENTER:
            inPosition = value > switchOff && value < switchOn;
            break;
        default:
            break;
        }
    }
    notInRequiredPosition = inPosition ? 0 : 1;
    return inPosition;
}

short ControlItem::getValue(bool calibrated)
{
    if (calibrated)
        return value;
    // Each threshold has a slack of 100 on both sides. With switchOn at 3000 and switchOff at
    // -3000, the state turns on above 3100 and returns to the middle only below 2900; in between
    // the last state stays.
    if (value > switchOn + 100)
        switchState = cVALUE_MAX;
    else if (value < switchOff - 100)
        switchState = -cVALUE_MAX;
    else if (value > switchOff + 100 && value < switchOn - 100)
        switchState = 0;
    return switchState;
}

short ControlItem::getCalibrationData(short* min, short* max, short* center) const
{
    if (min)
        *min = calMin;
    if (max)
        *max = calMax;
    if (center)
        *center = calCenter;
    return id;
}

void ControlItem::setCalibrationData(short min, short max, short center)
{
    calMin = min;
    calMax = max;
    calCenter = center;
}

void ControlItem::setRequiredPosition(ControlRequired required, bool buttonMemory)
{
    flags = static_cast<uint8_t>((flags & ~(cREQUIRED_MASK | cBUTTON_MEMORY)) | (required & cREQUIRED_MASK)
                                 | (buttonMemory ? cBUTTON_MEMORY : 0));
}

void ControlItem::setSwitchOnOff(short on, short off)
{
    switchOn = on;
    switchOff = off;
}

void ControlItem::resetUserValues()
{
    switchOn = 3000;
    switchOff = -3000;
    // The latch comes back set: a button given memory later is armed, and a two-position switch
    // between its limits reads as on. The calibration is left alone.
    flags = static_cast<uint8_t>((flags & ~(cREQUIRED_MASK | cBUTTON_MEMORY)) | cLATCH);
}

bool ControlItem::isProportionalType() const
{
    return type == CONTROL_STICK || type == CONTROL_PROPORTIONAL || type == CONTROL_PROPORTIONAL_DEADBAND;
}

Control::Control()
{
    // Ids run from 1 to 4 in order, but the third stick is named P4 and the fourth P3, so the
    // number in a name is not the id.
    static const char* const stickNames[4] = {"P1", "P2", "P4", "P3"};
    static const char* const switchNames[12] = {"Sa", "Sb", "Sc", "Sd", "Se", "Sf",
                                                 "Sg", "Sh", "Si", "Sj", "Sk", "Sl"};
    for (int i = 0; i < 4; ++i)
        items_[i] = ControlItem(static_cast<short>(i + 1), CONTROL_STICK, stickNames[i]);
    items_[4] = ControlItem(5, CONTROL_PROPORTIONAL_DEADBAND, "P5");
    items_[5] = ControlItem(6, CONTROL_PROPORTIONAL_DEADBAND, "P6");
    items_[6] = ControlItem(7, CONTROL_PROPORTIONAL, "P7");
    items_[7] = ControlItem(8, CONTROL_PROPORTIONAL, "P8");
    for (int i = 0; i < 12; ++i)
        items_[8 + i] = ControlItem(static_cast<short>(9 + i), CONTROL_NONE, switchNames[i]);
    // The auxiliary slots exist on every transmitter of this line the emulator presents.
    for (int i = 0; i < 6; ++i)
        items_[20 + i] = ControlItem(static_cast<short>(21 + i), CONTROLS_AUXILIARY_TYPES[i],
                                     CONTROLS_AUXILIARY_NAMES[i]);
    for (int i = 0; i < cMAX_CONTROLS; ++i) {
        names[i] = items_[i].name;
        sharedTypes_[i].store(items_[i].type, std::memory_order_relaxed);
    }
    for (auto& t : inputTypes)
        t = CONTROL_NONE;
}

ControlItem* Control::getItem(int index)
{
    return index >= 0 && index < cMAX_CONTROLS ? &items_[index] : nullptr;
}

ControlItem* Control::getItemById(int id, int* index)
{
    if (id > 0) {
        for (int i = 0; i < cMAX_CONTROLS; ++i) {
            if (items_[i].id == id) {
                if (index)
                    *index = i;
                return &items_[i];
            }
        }
    }
    if (index)
        *index = -1;
    return nullptr;
}

ControlType Control::setControlType(int index, ControlType type)
{
    if (index < 0 || index >= cMAX_CONTROLS)
        return CONTROL_NONE;
    ControlType stored = type;
    // Indexes 8 to 17 take their detected type from inputTypes 0 to 9, and later ones become
    // CONTROL_NONE. Below 8, CONTROL_AUTO is stored as given.
    if (type == CONTROL_AUTO && index > 7)
        stored = index <= 17 ? inputTypes[index - 8] : CONTROL_NONE;
    items_[index].type = stored;
    publishType(index);
    return stored;
}

int Control::detectControls()
{
    for (int i = 0; i < cMAX_SWITCH_INPUTS; ++i) {
        inputTypes[i] = CONTROL_SWITCH3;
        items_[8 + i].type = CONTROL_SWITCH3;
        publishType(8 + i);
    }
    return 0;
}

bool Control::getValues(bool checkRequired)
{
    bool anyOff = false;
    for (int i = 0; i < cMAX_CONTROLS; ++i) {
        // There is no early exit, because the remaining controls need their new readings even
        // after one is found out of position.
        if (!items_[i].setValue(static_cast<short>(window->getValue(i)), checkRequired))
            anyOff = true;
    }
    // The inertial inputs come from the same host slots, read once above.
    accelInputs[0] = items_[0].raw;
    accelInputs[1] = items_[1].raw;
    accelInputs[2] = -2000;
    gyroInputs[0] = items_[2].raw;
    gyroInputs[1] = items_[3].raw;
    gyroInputs[2] = items_[6].raw;
    return anyOff;
}

short Control::getPPMInput(unsigned char channel) const
{
    if (channel > 7 || PPMInputsTimeout >= 50)
        return 0;
    return PPMInputs[channel];
}

short Control::getStudentInput(unsigned char channel) const
{
    // In mode 4 the channels come from the PPM input, which has only 8 of them; otherwise they
    // come with the second link and read 0 once its timeout reaches 2000.
    if (config.trainerMode == 4)
        return getPPMInput(channel);
    if (channel > 31 || packetTimeout2 >= 2000)
        return 0;
    return studentInputs[channel];
}

short Control::getAccelInput(unsigned char axis) const
{
    return axis > 2 ? 0 : accelInputs[axis];
}

short Control::getGyroInput(unsigned char axis) const
{
    if (axis > 2)
        return 0;
    const short v = gyroInputs[axis];
    // A small dead zone without rescaling: 59 reads as 0, while 60 stays 60.
    return v >= -59 && v <= 59 ? 0 : v;
}

namespace {

const char* const cCALIBRATION_FILE = "./Calib.jsn";

// Applies each usable object of the calibration array as it is read and drops it.
bool calibrationFilter(JsonValue* value, JsonError*, void* context)
{
    Vector<JsonKeyValue*>* object = value->getObject();
    if (!object)
        return true;
    auto* table = static_cast<Control*>(context);
    int* id = Json::findInt("control-Id", object);
    int* min = Json::findInt("Min", object);
    int* max = Json::findInt("Max", object);
    int* center = Json::findInt("Center", object);
    // Incomplete entries and ids unknown to the table are passed over, leaving the control's
    // calibration as it was.
    if (id && *id > 0 && min && max && center) {
        if (ControlItem* item = table->getItemById(*id, nullptr))
            item->setCalibrationData(static_cast<short>(*min), static_cast<short>(*max), static_cast<short>(*center));
    }
    return false;
}

} // namespace

int Control::load()
{
    Json json;
    // The filter applies entries during the parse, so a failure later in the file does not undo
    // those already read.
    if (json.Parse(ReadChunk, calibrationFilter, cCALIBRATION_FILE, this) != 0) {
        loadFailed_ = true;
        return 19;
    }
    loadFailed_ = false;
    return 0;
}

namespace {

int serializeCalibration(const ControlItem* items, int count, std::string* bytes)
{
    Json json;
    json.openFile(WriteString, bytes);
    json.openArray();
    for (int i = 0; i < count; ++i) {
        json.openObject();
        // The member names must match those calibrationFilter() looks up, or load() would pass
        // over the entries.
        json.addIntMember("control-Id", items[i].id);
        json.addIntMember("Min", items[i].calMin);
        json.addIntMember("Max", items[i].calMax);
        json.addIntMember("Center", items[i].calCenter);
        json.closeObject();
    }
    json.closeArray();
    return json.closeFile() == JSON_OK ? 0 : 18;
}

} // namespace

int Control::save()
{
    // A save handed to the file worker lands first: one writer of the file, in order.
    FileWork::finishAll();
    std::string bytes;
    if (serializeCalibration(items_, cMAX_CONTROLS, &bytes) != 0)
        return 18;
    // A file that load() could not read is copied aside before it is replaced; if the copy fails,
    // the save stops here and leaves the file in place.
    if (loadFailed_ && keepBadFileCopy(cCALIBRATION_FILE) != 0)
        return 18;
    JsonFile file;
    if (prepareWholeFileSave(FileKind::Calibration, cCALIBRATION_FILE, &file) != 0)
        return 18;
    if (WriteJsonBytes(&file, bytes) != 0)
        return 18;
    loadFailed_ = false;
    return 0;
}

void Control::saveInBackground(std::function<void(int)> done)
{
    // Serialized before the hand-over, so changes made after this call do not reach the file. The
    // callback below holds this, so the Control must outlive the save.
    std::string bytes;
    if (serializeCalibration(items_, cMAX_CONTROLS, &bytes) != 0) {
        if (done)
            done(18);
        return;
    }
    // Cleared only once a save landed: a newer save that replaces a waiting one keeps the old
    // file aside as well.
    saveWholeFileInBackground(FileKind::Calibration, cCALIBRATION_FILE, std::move(bytes), loadFailed_,
                              [this, done](int result) {
                                  if (result == 0)
                                      loadFailed_ = false;
                                  if (done)
                                      done(result);
                              });
}

// An unlisted id gives a null table and a mask of 0, so the result needs checking before it is
// indexed. The mask 70 has bits 1, 2 and 6 set.
const unsigned char* Control::getSwitchTable(unsigned short hardwareId, unsigned int* reversedMask)
{
    unsigned int mask = 0;
    const unsigned char* table = nullptr;
    switch (hardwareId) {
    case 652: case 673: case 674: case 677: case 678: case 3857:
        table = RV16_24_SWITCH_IDS;
        break;
    case 653: case 675: case 676: case 679: case 3858:
        table = RW16_24_SWITCH_IDS;
        mask = 70;
        break;
    case 680:
        table = RW12_SWITCH_IDS;
        break;
    default:
        break;
    }
    if (reversedMask)
        *reversedMask = mask;
    return table;
}

void Control::setRawControlType(int index, int type)
{
    if (ControlItem* item = getItem(index)) {
        item->type = type;
        publishType(index);
    }
}

// Reads the atomic copy instead of items_, so another thread can ask without racing with a type
// change. Relaxed order promises nothing about an item's other fields.
ControlType Control::getSharedType(int index) const
{
    if (index < 0 || index >= cMAX_CONTROLS)
        return CONTROL_NONE;
    return static_cast<ControlType>(sharedTypes_[index].load(std::memory_order_relaxed));
}

// Has to follow each change of an item's type, or getSharedType() goes on returning the old one.
void Control::publishType(int index)
{
    sharedTypes_[index].store(items_[index].type, std::memory_order_relaxed);
}
