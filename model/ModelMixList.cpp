/*
 * Manages the mixes, the timers and the items displayed in each flight mode. A mix is split in
 * two: its connection is stored once in the model, its values once per flight mode at the same
 * index, so additions and deletions must touch all these lists together. An append that fails part
 * of the way is taken back from the lists already extended. Timers own displayed items through
 * their id, and adding or deleting a timer adds or deletes those items too. The int results are 0
 * for success, 1 for a failed append and 4 for a bad index or mode.
 */
#include "model/Model.h"

namespace {

// Drops the last element of a list: how a partial append across the flight modes is taken back.
template <typename T>
void dropLast(Vector<T>& list)
{
    if (list.count() > 0)
        list.remove(static_cast<int>(list.count()) - 1);
}

} // namespace

int Model::addMix(const FunctionMix& values, FunctionCode source, FunctionCode destination, bool flag)
{
    if (mixes.count() >= cMAX_MIXES)
        return 1;
    FunctionMixDest connection;
    connection.source = source;
    connection.destination = destination;
    connection.flags = FunctionMixDest::FLAG_GLOBAL;
    // Throttle as a source gets the half-range flag just when the caller asks for it; other
    // sources get it regardless.
    if (source != FUNC_THROTTLE || flag)
        connection.flags |= FunctionMixDest::FLAG_THROTTLE_HALF_RANGE;
    if (mixes.append(connection) != 0)
        return 1;
    for (int m = 0; m < flightModeCount; ++m) {
        Vector<FunctionMix>& list = flightModes[m].mixValues;
        if (list.count() >= cMAX_MIXES || list.append(values) != 0) {
            // The modes before m already hold the new values. If mode 2 fails, modes 0 and 1 each
            // lose their last entry, and then the connection goes.
            for (int k = 0; k < m; ++k)
                dropLast(flightModes[k].mixValues);
            dropLast(mixes);
            return 1;
        }
    }
    return 0;
}

int Model::copyMix(int index)
{
    if (mixes.count() >= cMAX_MIXES)
        return 1;
    if (index < 0 || index >= static_cast<int>(mixes.count()))
        return 4;
    // A copy, so that the append does not read from the list it is changing.
    const FunctionMixDest connection = mixes[static_cast<unsigned int>(index)];
    if (mixes.append(connection) != 0)
        return 1;
    const unsigned int total = mixes.count();
    for (int m = 0; m < flightModeCount; ++m) {
        Vector<FunctionMix>& list = flightModes[m].mixValues;
        // A mode must have held as many mixes as the model did before the append, which also makes
        // index valid in its list. With 3 mixes before, total is 4, and a mode holding 2 fails
        // because 2 + 1 is not 4.
        bool failed = list.count() + 1 != total || list.count() >= cMAX_MIXES;
        if (!failed) {
            const FunctionMix values = list[static_cast<unsigned int>(index)];
            failed = list.append(values) != 0;
        }
        if (failed) {
            for (int k = 0; k < m; ++k)
                dropLast(flightModes[k].mixValues);
            dropLast(mixes);
            return 1;
        }
    }
    return 0;
}

void Model::deleteMix(int index)
{
    // The same index goes from every list, so later mixes move down together and stay paired with
    // their values.
    mixes.remove(index);
    for (int m = 0; m < flightModeCount; ++m)
        flightModes[m].mixValues.remove(index);
}

FunctionMixDest* Model::getMixConnection(int index)
{
    const unsigned int count = mixes.count();
    if (count == 0)
        return nullptr;
    const unsigned int i = static_cast<unsigned int>(index);
    // An index out of range falls back to the first mix; a negative one becomes a large unsigned
    // number and takes the same path. Null comes back just for an empty list, whereas
    // setMixConnection refuses a bad index.
    return &mixes[i < count ? i : 0];
}

FunctionMixDest* Model::setMixConnection(int index, const FunctionMixDest& connection)
{
    if (index < 0 || index >= static_cast<int>(mixes.count()))
        return nullptr;
    FunctionMixDest& target = mixes[static_cast<unsigned int>(index)];
    target = connection;
    return &target;
}

int Model::addTimer(const Timer& timer)
{
    short id = 0;
    for (const Timer& t : timers) {
        if (t.id > id)
            id = t.id;
    }
    // The new id is one above the highest in use, starting at 1. With ids 1 and 3 the next is 4;
    // the gap is not filled.
    ++id;
    if (timers.count() >= cMAX_TIMERS || timers.append(timer) != 0)
        return 1;
    // Replaces whatever id the caller's timer carried.
    timers[timers.count() - 1].id = id;
    addDisplayedItem(DISPLAYED_TIMER, id);
    return 0;
}

void Model::deleteTimer(int index)
{
    if (index < 0 || index >= static_cast<int>(timers.count()))
        return;
    // The items go first, because the id is needed to find them and is gone once the timer is
    // removed.
    deleteDisplayedItem(DISPLAYED_TIMER, timers[static_cast<unsigned int>(index)].id);
    timers.remove(index);
}

int Model::addDisplayedItem(int mode, DisplayedType kind, short itemId)
{
    if (mode < 0 || mode >= flightModeCount)
        return 4;
    const TimerTelemList item(kind, itemId, 0);
    if (!(globalFlags & GLOBAL_TELEMETRY)) {
        Vector<TimerTelemList>& list = flightModes[mode].displayedItems;
        if (list.count() >= cMAX_DISPLAYED_TIMERS || list.append(item) != 0)
            return 1;
        return 0;
    }
    // Taken before the loop, since the append to mode 0 changes its count. The other modes must
    // match this length so that one index means the same item in all of them.
    const unsigned int n = flightModes[0].displayedItems.count();
    for (int m = 0; m < flightModeCount; ++m) {
        Vector<TimerTelemList>& list = flightModes[m].displayedItems;
        if ((m > 0 && list.count() != n) || list.count() >= cMAX_DISPLAYED_TIMERS || list.append(item) != 0) {
            for (int k = 0; k < m; ++k)
                dropLast(flightModes[k].displayedItems);
            return 1;
        }
    }
    return 0;
}

// Adds the item to every flight mode whatever the global telemetry flag says, and does not require
// lists of equal length.
int Model::addDisplayedItem(DisplayedType kind, short itemId)
{
    const TimerTelemList item(kind, itemId, 0);
    for (int m = 0; m < flightModeCount; ++m) {
        Vector<TimerTelemList>& list = flightModes[m].displayedItems;
        if (list.count() >= cMAX_DISPLAYED_TIMERS || list.append(item) != 0) {
            for (int k = 0; k < m; ++k)
                dropLast(flightModes[k].displayedItems);
            return 1;
        }
    }
    return 0;
}

void Model::deleteDisplayedItemByIndex(int mode, int index)
{
    // With global telemetry the mode argument is ignored and the item leaves every mode.
    if (globalFlags & GLOBAL_TELEMETRY) {
        for (int m = 0; m < flightModeCount; ++m)
            flightModes[m].displayedItems.remove(index);
        return;
    }
    if (mode >= 0 && mode < flightModeCount)
        flightModes[mode].displayedItems.remove(index);
}

void Model::deleteDisplayedItem(DisplayedType kind, short itemId)
{
    const int id = itemId;
    for (int m = 0; m < flightModeCount; ++m) {
        Vector<TimerTelemList>& list = flightModes[m].displayedItems;
        for (int i = static_cast<int>(list.count()) - 1; i >= 0; --i) {
            const TimerTelemList& item = list[static_cast<unsigned int>(i)];
            // The double-size bit is not part of the kind: an enlarged item goes with the rest.
            if (item.getType() == kind && item.itemId == id)
                list.remove(i);
        }
    }
}

TimerTelemList* Model::getDisplayedItem(short index, short mode)
{
    if (mode < 0 || mode >= flightModeCount)
        return nullptr;
    Vector<TimerTelemList>& list = flightModes[mode].displayedItems;
    if (index < 0 || index >= static_cast<int>(list.count()))
        return nullptr;
    return &list[static_cast<unsigned int>(index)];
}
