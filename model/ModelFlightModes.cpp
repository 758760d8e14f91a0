/*
 * Manages the model's flight modes, kept in a fixed array of which the first flightModeCount
 * entries are in use. Entry 0 is the fallback when no switch selects another mode, and the pattern
 * from which new or reset modes take their contents. Modes are reached by index but carry a
 * separate id, which timers refer to, so moving an entry does not break that link. The adding
 * methods return 0 on success, 4 when a precondition fails and 1 when a copied list comes out with
 * a different length.
 */
#include "model/Model.h"

#include "settings/Locale.h"

namespace {

constexpr int cMESSAGE_AUTOROTATION = 349;

int findSpec(const Vector<FunctionSpec>& specs, short code)
{
    for (unsigned int i = 0; i < specs.count(); ++i) {
        if (specs[i].code == code)
            return static_cast<int>(i);
    }
    return -1;
}

// Compares lengths only, not contents: it is used right after an assignment, to detect a list that
// was not copied in full.
bool listsMatch(const FlightMode& a, const FlightMode& b)
{
    return a.specs.count() == b.specs.count() && a.mixValues.count() == b.mixValues.count()
        && a.displayedItems.count() == b.displayedItems.count();
}

} // namespace

FlightMode* Model::getFlightMode(int index)
{
    if (index < 0 || index >= flightModeCount)
        return nullptr;
    return &flightModes[index];
}

FlightMode* Model::getActualFlightMode(bool select)
{
    if (flightModeCount == 0)
        return nullptr;
    // The lowest index from 1 up whose switch is on wins: with modes 1 and 3 both on, mode 1 is
    // taken. With select false the previous choice is returned without reading the switches.
    if (select) {
        int active = 0;
        for (int i = 1; i < flightModeCount; ++i) {
            SwitchItem& item = flightModes[i].modeSwitch;
            if (!item.isAssigned())
                continue;
            if (item.getValue() > 0) {
                active = i;
                break;
            }
        }
        actualFlightMode = active;
    }
    return getFlightMode(actualFlightMode);
}

// One above the highest id in use, so gaps are not filled: ids 0, 1 and 3 give 4. A skipIndex of
// -1 leaves no mode out.
int Model::newFlightModeId(int skipIndex) const
{
    short highest = 0;
    for (int i = 0; i < flightModeCount; ++i) {
        if (i == skipIndex)
            continue;
        const short id = static_cast<short>(flightModes[i].id);
        if (id > highest)
            highest = id;
    }
    return highest + 1;
}

// The caller's mode is changed too: it receives the new id, and those of its lists that are empty
// are filled from entry 0.
int Model::addFlightMode(FlightMode& mode)
{
    if (flightModeCount == 0 || flightModeCount >= cMAX_FLIGHT_MODES)
        return 4;
    mode.id = static_cast<unsigned short>(newFlightModeId(-1));
    const FlightMode& first = flightModes[0];
    if (mode.specs.count() == 0) {
        mode.specs = first.specs;
        if (mode.specs.count() != first.specs.count())
            return 1;
    }
    if (mode.mixValues.count() == 0) {
        mode.mixValues = first.mixValues;
        if (mode.mixValues.count() != first.mixValues.count())
            return 1;
    }
    if (mode.displayedItems.count() == 0) {
        mode.displayedItems = first.displayedItems;
        if (mode.displayedItems.count() != first.displayedItems.count())
            return 1;
    }
    FlightMode& entry = flightModes[flightModeCount];
    entry = mode;
    if (!listsMatch(entry, mode))
        return 1;
    // The count grows only after the copy has passed, so a failed entry stays outside the range in
    // use.
    ++flightModeCount;
    return 0;
}

int Model::copyFlightMode(int index)
{
    if (index < 0 || index >= flightModeCount || flightModeCount >= cMAX_FLIGHT_MODES)
        return 4;
    const int id = newFlightModeId(-1);
    FlightMode& entry = flightModes[flightModeCount];
    entry = flightModes[index];
    if (!listsMatch(entry, flightModes[index]))
        return 1;
    // The assignment above also copied the source's id, so the new one has to be set after it.
    entry.id = static_cast<unsigned short>(id);
    ++flightModeCount;
    return 0;
}

void Model::deleteFlightMode(int index)
{
    if (index < 0 || index >= flightModeCount)
        return;
    // Read before the shift below overwrites the entry. Timers tied to this id fall back to 0
    // instead of pointing to a mode that is gone.
    const signed char removedId = static_cast<signed char>(flightModes[index].id);
    for (Timer& timer : timers) {
        if (timer.flightMode == removedId)
            timer.flightMode = 0;
    }
    for (int i = index; i + 1 < flightModeCount; ++i)
        flightModes[i] = flightModes[i + 1];
    // A selection below the removed index still names the same mode. At or above it the entries
    // have moved, so the choice returns to 0 until the switches are read again.
    if (actualFlightMode >= index)
        actualFlightMode = 0;
    --flightModeCount;
}

// Whole entries change places, ids included, so a timer keeps following its mode to the new
// position.
void Model::swapFlightModes(int a, int b)
{
    if (a < 0 || b < 0 || a >= flightModeCount || b >= flightModeCount || a == b)
        return;
    FlightMode temp;
    temp = flightModes[a];
    flightModes[a] = flightModes[b];
    flightModes[b] = temp;
}

void Model::resetFlightModes()
{
    if (flightModeCount > 0) {
        const FlightMode& first = flightModes[0];
        String label(16);
        for (int i = 1; i < flightModeCount; ++i) {
            FlightMode& mode = flightModes[i];
            // Id, label and labelGiven are saved because the assignment from entry 0 replaces the
            // whole mode; keeping the id also keeps the timers' references valid.
            const unsigned short id = mode.id;
            const bool given = mode.labelGiven;
            label.assign(mode.label);
            mode = first;
            mode.id = id;
            mode.label.assign(label);
            mode.labelGiven = given;
        }
    }
    heliFlags |= HELI_GLOBAL_GOVERNOR | HELI_GLOBAL_GYRO | HELI_GLOBAL_GYRO2;
    optionFlags |= OPTION_GLOBAL_SNAP_ROLL;
    globalFlags = 0xFF;
    for (uint8_t& shared : globalTrims)
        shared = 1;
    for (ModelFunction& function : functions)
        function.flags |= ModelFunction::FLAG_GLOBAL_TRIM | ModelFunction::FLAG_GLOBAL_CURVE | ModelFunction::FLAG_GLOBAL_DR;
}

// Adds a mode patterned on entry 0, except that its throttle is held at a constant -100. The model
// needs a throttle function and at least one existing mode; otherwise the result is 4.
int Model::addFlightModeAutorot()
{
    ModelFunction* throttle = getFunctionById(FUNC_THROTTLE, nullptr);
    if (flightModeCount == 0 || flightModeCount >= cMAX_FLIGHT_MODES || !throttle)
        return 4;
    FlightMode& first = flightModes[0];
    FlightMode mode;
    mode.label.assign(locale.get(cMESSAGE_AUTOROTATION)->c_str());
    mode.labelGiven = true;
    mode.specs = first.specs;

    // The delay flag is set on entry 0's throttle and cleared on the new mode's, so the two differ
    // on purpose.
    const int firstSpec = findSpec(first.specs, FUNC_THROTTLE);
    if (firstSpec >= 0)
        first.specs[static_cast<unsigned int>(firstSpec)].flags |= FunctionSpec::FLAG_FM_DELAY;

    mode.id = static_cast<unsigned short>(newFlightModeId(-1));
    if (mode.specs.count() != first.specs.count())
        return 1;

    const int spec = findSpec(mode.specs, FUNC_THROTTLE);
    if (spec >= 0) {
        FunctionSpec& throttleSpec = mode.specs[static_cast<unsigned int>(spec)];
        throttleSpec.curveType = CURVE_CONSTANT;
        throttleSpec.curveX[0] = 0;
        throttleSpec.curveY[0] = -100;
        throttleSpec.flags &= static_cast<unsigned char>(~FunctionSpec::FLAG_FM_DELAY);
    }
    // The throttle curve now differs between modes, so it can no longer be marked as shared by all
    // of them.
    throttle->flags &= static_cast<unsigned char>(~ModelFunction::FLAG_GLOBAL_CURVE);

    mode.mixValues = first.mixValues;
    mode.displayedItems = first.displayedItems;
    if (mode.mixValues.count() != first.mixValues.count()
        || mode.displayedItems.count() != first.displayedItems.count())
        return 1;

    FlightMode& entry = flightModes[flightModeCount];
    entry = mode;
    if (!listsMatch(entry, mode))
        return 1;
    ++flightModeCount;
    return 0;
}
