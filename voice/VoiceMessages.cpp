/*
 * Runs each message lookup on the file worker and hands the answers back in the order they were
 * asked. ask() puts a Lookup at the tail of a ring; the worker's two lambdas share it by
 * shared_ptr, so it outlives a clear() made while its read is still running. take() ages the
 * waiting entries but removes only the head, so a slow lookup holds back later ones already
 * answered.
 */
#include "voice/VoiceMessages.h"

#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/Json.h"
#include "voice/Voice.h"

#include <string>

struct VoiceMessages::Lookup
{
    // Written by the work on the worker, read by its done on the firmware thread.
    uint8_t result = 5;
    AudioItem item;
    // Firmware thread.
    bool answered = false;
    bool dropped = false;
    int waitedMs = 0;
};

bool VoiceMessages::ask(int messageClass, int type, const char* code)
{
    if (count >= cMAX_WAITING)
        return false;
    String path;
    Voice::messagePath(code, &path);
    auto lookup = std::make_shared<Lookup>();
    FileWork::postRead(
        [lookup, messageClass, type, path = std::string(path.c_str())] {
            // Read whole first: the JSON files' lock is never held while the folder may not answer.
            std::string bytes;
            // On a failed read result keeps its initial 5, so take() removes the lookup without a
            // sound.
            if (readWholeFile(path.c_str(), &bytes) != 0)
                return 0;
            JsonMemory input;
            input.data = bytes.data();
            input.size = bytes.size();
            lookup->result = Voice::findVoiceMessage(ReadMemory, &input, messageClass, type, &lookup->item);
            return 0;
        },
        [lookup](int) {
            if (!lookup->dropped)
                lookup->answered = true;
        });
    // Inline (tests), the answer is there already.
    ring[(first + count) % cMAX_WAITING] = std::move(lookup);
    ++count;
    return true;
}

bool VoiceMessages::take(short dt, AudioItem* item)
{
    for (int i = 0; i < count; ++i) {
        Lookup& lookup = *ring[(first + i) % cMAX_WAITING];
        // Ageing stops at the limit, so waitedMs cannot grow without bound while a folder stays
        // silent.
        if (!lookup.answered && lookup.waitedMs < cALARMS_WAIT_MS)
            lookup.waitedMs += dt;
    }
    if (count == 0 || !ring[first]->answered)
        return false;
    const std::shared_ptr<Lookup> taken = std::move(ring[first]);
    first = (first + 1) % cMAX_WAITING;
    --count;
    // The entry has left the ring by now, so a lookup without a sound does not block the next one.
    if (taken->result != 0 || taken->item.type == cAUDIO_TYPE_NONE)
        return false;
    if (item)
        *item = taken->item;
    return true;
}

bool VoiceMessages::alarmsWait() const
{
    // Answered entries are skipped; the first unanswered one decides alone, as those behind it
    // were asked later.
    for (int i = 0; i < count; ++i) {
        const Lookup& lookup = *ring[(first + i) % cMAX_WAITING];
        if (!lookup.answered)
            return lookup.waitedMs < cALARMS_WAIT_MS;
    }
    return false;
}

void VoiceMessages::clear()
{
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<Lookup>& lookup = ring[(first + i) % cMAX_WAITING];
        // The done lambda still holds its own reference and may run later; this flag makes it
        // leave the lookup alone.
        lookup->dropped = true;
        lookup.reset();
    }
    first = 0;
    count = 0;
}
