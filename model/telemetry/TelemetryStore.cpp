/*
 * Keeps the model's list of received telemetry items: a new sample updates an item's value and
 * statistics, and elapsed time ages it until the next sample. Stored items are looked up by id and
 * param, while servo telemetry is built on demand from oxnParams and only added to copies of the
 * list. Indexes and pointers follow the current order of the stored list, which can change when a
 * method sorts it first.
 */
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/runtime/Saturate.h"
#include "settings/Locale.h"

#include <cstring>

namespace {

constexpr unsigned char cDATE_TIME = 5;
constexpr unsigned char cGPS = 9;
constexpr unsigned int cFIRST_SENSOR_ID = 100;
constexpr unsigned int cSERVO_TELEMETRY_ID = 14;
constexpr unsigned char cNO_AGE = 255;

// Brings a statistic scaled by 10^from to 10^to; at most ten steps are ever needed.
int rescale(int value, unsigned char from, unsigned char to)
{
    // Dividing truncates, so 129 at two decimals becomes 12 at one. Multiplying is done in 64 bits
    // so that the product can be clamped before it overflows.
    int64_t v = value;
    for (unsigned char d = from; d > to; --d)
        v /= 10;
    for (unsigned char d = from; d < to && v != 0; ++d)
        v = saturate32(v * 10);
    return static_cast<int>(v);
}

unsigned char aged(unsigned char age, int steps)
{
    // Stops at cNO_AGE instead of wrapping: 250 plus 5 steps gives 255, and an item already at 255
    // stays there.
    return age >= 255 - steps ? cNO_AGE : static_cast<unsigned char>(age + steps);
}

} // namespace

void Telemetry::setValue(unsigned char type, int newValue, unsigned char newDecimals)
{
    age = 0;
    flags |= FLAG_UPDATED;
    // The first sample after a reset seeds the statistics, so the zeros left by reset() can't pass
    // for a minimum or maximum.
    if (!(flags & FLAG_HAS_VALUE)) {
        value = startValue = minimum = maximum = firstValue = newValue;
        decimals = newDecimals;
        dataType = type;
        flags |= FLAG_HAS_VALUE;
        return;
    }
    value = newValue;
    if (type != cDATE_TIME && type != cGPS) {
        minimum = rescale(minimum, decimals, newDecimals);
        maximum = rescale(maximum, decimals, newDecimals);
    }
    // startValue is not rescaled; a change of scale or type restarts it at the new sample.
    if (newDecimals != decimals || type != dataType)
        startValue = newValue;
    decimals = newDecimals;
    dataType = type;
    if (newValue < minimum)
        minimum = newValue;
    if (newValue > maximum)
        maximum = newValue;
}

void Telemetry::reset()
{
    flags &= static_cast<unsigned char>(~(FLAG_HAS_VALUE | FLAG_UPDATED));
    // A GPS item keeps its last numbers, and only its flags and age show that they are not
    // current.
    if (dataType != cGPS)
        value = startValue = minimum = maximum = firstValue = 0;
    age = cNO_AGE;
}

void Model::resetTelemetry()
{
    for (Telemetry& item : telemetry)
        item.reset();
}

Telemetry* Model::getTelemetry(int index)
{
    if (index < 0 || index >= static_cast<int>(telemetry.count()))
        return nullptr;
    return &telemetry[static_cast<unsigned int>(index)];
}

Telemetry* Model::getTelemetryByIdPtr(unsigned int id, unsigned char param, int* index)
{
    const int found = telemetry.find(Telemetry(id, param));
    if (index)
        *index = found;
    return found < 0 ? nullptr : &telemetry[static_cast<unsigned int>(found)];
}

Telemetry Model::getTelemetryById(unsigned int id, unsigned char param)
{
    if (id < cFIRST_SENSOR_ID)
        return getInnerTelemetry(id, param);
    const Telemetry* item = getTelemetryByIdPtr(id, param, nullptr);
    return item ? *item : Telemetry();
}

Telemetry Model::getInnerTelemetry(unsigned int id, unsigned char param)
{
    // Params count from 1, so param 1 reads slot 0.
    if (id != cSERVO_TELEMETRY_ID || param < 1 || param > cMAX_OXN_PARAMS)
        return Telemetry();
    const OXNParam& slot = oxnParams[param - 1];
    Telemetry item(id, param);
    item.decimals = slot.decimals;
    std::memcpy(item.label, slot.label, sizeof item.label);
    item.label[sizeof item.label - 1] = '\0';
    std::memcpy(item.unit, slot.unit, sizeof item.unit);
    item.unit[sizeof item.unit - 1] = '\0';
    item.age = slot.age;
    item.value = item.startValue = slot.getValue();
    item.flags = Telemetry::FLAG_LOGGED | Telemetry::FLAG_BUILT_IN;
    if (slot.age != cNO_AGE)
        item.flags |= Telemetry::FLAG_HAS_VALUE;
    return item;
}

void Model::getTelemetryAll(Vector<Telemetry>& list)
{
    if (!telemetry.isSorted())
        telemetry.sort();
    list = telemetry;
    for (unsigned char slot = 0; slot < cMAX_OXN_PARAMS; ++slot) {
        if (oxnParams[slot].deviceId == 0 || oxnParams[slot].pin == 0)
            continue;
        if (list.append(getInnerTelemetry(cSERVO_TELEMETRY_ID, static_cast<unsigned char>(slot + 1))) != 0)
            break;
    }
}

int Model::getSensorLabelOrder(const Telemetry* item)
{
    if (!item || item->param != 0)
        return 0;
    if (!telemetry.isSorted())
        telemetry.sort();
    int sharing = 0;
    int rank = 0;
    for (const Telemetry& other : telemetry) {
        // Only param 0 entries with the same label are counted, in sorted order. The second of
        // three such sensors gets 2, and a sensor whose label is unique gets 0.
        if (other.param != 0 || std::strncmp(other.label, item->label, sizeof other.label) != 0)
            continue;
        ++sharing;
        if (other.id == item->id)
            rank = sharing;
    }
    return sharing > 1 ? rank : 0;
}

void Model::ageTelemetry(short dt)
{
    // Rounds up to units of 20, so dt 1 and 20 both give one step and 21 gives two; zero or
    // negative time ages nothing.
    const int steps = dt > 0 ? (dt + 19) / 20 : 0;
    const bool translate = locale.voice.loaded;
    for (Telemetry& item : telemetry) {
        if (item.param == 0)
            continue;
        item.age = aged(item.age, steps);
        if (translate && !(item.flags & (Telemetry::FLAG_TRANSLATED | Telemetry::FLAG_USER_LABEL))) {
            locale.voice.translateLabel(item.label);
            item.flags |= Telemetry::FLAG_TRANSLATED;
        }
    }
    for (OXNParam& slot : oxnParams)
        slot.age = aged(slot.age, steps);
}
