#ifndef AUDIOITEM_H
#define AUDIOITEM_H

#include "settings/Filestr.h"

#include <cstdint>

struct JsonKeyValue;
template <typename T>
class Vector;

constexpr int cAUDIO_TYPE_NONE = 0;
constexpr int cAUDIO_TYPE_BEEP = 1;
constexpr int cAUDIO_TYPE_FILE = 2;

constexpr int cAUDIO_VIB_MAX = 8;
constexpr int cAUDIO_FREQ_MIN = 200;
constexpr int cAUDIO_FREQ_MAX = 8000;
constexpr int cAUDIO_LENGTH_MIN = 10;
constexpr int cAUDIO_LENGTH_MAX = 8000;
constexpr int cAUDIO_CNT_MIN = 1;
constexpr int cAUDIO_CNT_MAX = 10;
// A sound-file name holds at most this many bytes before its terminator.
constexpr int cAUDIO_FILE_MAX = 14;

// One sound item: a beep or a sound file, with an optional vibration pattern; in a timer sound
// list also the timer second at which it is due. Lists are sorted and searched by time.
#pragma pack(push, 1)
struct AudioItem
{
    AudioItem();

    int32_t type;
    int16_t time;
    // 0 none; 1 ... 4 left motor, 5 ... 8 right motor: one long, one short, two or three short pulses.
    uint8_t vib;
    // A beep's parameters and a file's name share the storage.
    union {
        struct
        {
            int16_t freq;
            int16_t length;
            int16_t cnt;
        };
        char file[cAUDIO_FILE_MAX + 1];
    };

    bool operator>(const AudioItem& other) const { return time > other.time; }
    bool operator==(int seconds) const { return time == seconds; }
    bool operator>(int seconds) const { return time > seconds; }
};
#pragma pack(pop)

static_assert(sizeof(AudioItem) == 22, "AudioItem is a packed record");

// Reads "Vib" and, by the item's type, "Freq", "Cnt" and "Length" or "File" of a sound entry,
// each brought into its range; a key not given leaves its field. false when a file item has no
// "File" of at most 14 bytes.
bool readAudioItemSound(Vector<JsonKeyValue*>* object, AudioItem& item);

// Starts the item's vibration unless the timer's vibration mode (0 allow all, 1 only sound,
// 2 only vibration) forbids it, and shows "On" on the status line for a second. The desktop
// plays no sound; the last argument has no effect.
void playAudioItem(const AudioItem* item, uint8_t vibrationMode, bool);

// The sound-file choice of a select box: "..." (no file) is the only name offered; texts points
// at each name in order.
void prepareAudioFiles(Vector<Filestr>& names, Vector<char const*>& texts);

// Adds a stored name to a sound-file choice: "..." stays entry 0, the other names follow sorted
// without regard to case, a name already there (in any case) is not added again; texts is then
// rebuilt to point at each name. 0 added or present; 1 not taken (empty, over 14 bytes, "...",
// or no room).
int addAudioFile(Vector<Filestr>& names, Vector<char const*>& texts, const char* name);

// The entry of a name in a sound-file choice, found without regard to case; 0 ("...") for an
// empty or absent name.
int findAudioFile(Vector<Filestr>& names, const char* name);

#endif
