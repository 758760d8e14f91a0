#ifndef VOICEMESSAGES_H
#define VOICEMESSAGES_H

#include "settings/AudioItem.h"

#include <array>
#include <cstdint>
#include <memory>

// The sounds of status messages, looked up on the file worker (base/FileWork): each message's
// lookup reads the message file anew there (Voice::findVoiceMessage over its bytes), never on the
// step, and the answers are taken one a step in the order the messages came. On a folder that
// answers, a message's sound is there at the next step. Firmware thread only.
class VoiceMessages
{
public:
    // Lookups waiting for their answer or to be taken; a message past them is not spoken.
    static constexpr int cMAX_WAITING = 8;
    // While the oldest lookup has waited less than this, the alarms wait for its sound (ms).
    static constexpr int cALARMS_WAIT_MS = 300;

    VoiceMessages() = default;
    VoiceMessages(const VoiceMessages&) = delete;
    VoiceMessages& operator=(const VoiceMessages&) = delete;

    // Hands the lookup of (messageClass, type) in the message file of language code over to the
    // file worker; false when cMAX_WAITING lookups wait already.
    bool ask(int messageClass, int type, const char* code);
    // Ages the waiting lookups by dt ms and takes the oldest once answered: true, with *item,
    // when it found a sound to play; false when it found none or is not answered yet.
    bool take(short dt, AudioItem* item);
    // True while the oldest lookup not answered yet has waited less than cALARMS_WAIT_MS.
    bool alarmsWait() const;
    int waiting() const { return count; }
    // Forgets every lookup; answers that come later are dropped.
    void clear();

    struct Lookup;

private:
    std::array<std::shared_ptr<Lookup>, cMAX_WAITING> ring;
    int first = 0;
    int count = 0;
};

#endif
