#ifndef TIMERAUDIO_H
#define TIMERAUDIO_H

#include "base/Vector.h"
#include "settings/AudioItem.h"

#include <cstdint>
#include <string>

struct JsonValue;
typedef int32_t JsonError;

// A timer sound list holds at most this many items.
constexpr int cTIMER_AUDIO_ITEMS = 80;
// Filter results beside the reader's own: an item without its required keys, a full list.
constexpr JsonError cAUDIO_ITEM_ERROR = 1;
constexpr JsonError cAUDIO_LIST_FULL = 6;

extern const char cTIMER_BEEP1_FILE[];
extern const char cTIMER_BEEP2_FILE[];
extern const char cTIMER_VOICE_FILE[];
extern const char cTIMER_VOICE2_FILE[];

// Reads a list file into the list, sorted by time; always 0. A missing file, or one that does not
// parse, gives the default list, which is then written to the file on the file worker; a damaged
// file is first kept beside it as "<name>.bad", and one that cannot be kept is not overwritten. A file of more than
// 80 items gives the first 80 and is left as it is.
int loadTimeAudio(const char* fileName, Vector<AudioItem>& list);
// As loadTimeAudio, from the file's bytes read before (null: it could not be read).
int loadTimeAudioFrom(const char* fileName, const std::string* bytes, Vector<AudioItem>& list);

// The four list files' bytes, read on any thread (the file worker) for TimerAudio::load.
struct TimerAudioBytes
{
    bool read[4] = {};
    std::string bytes[4];

    static TimerAudioBytes readAll();
};
// Reader filter: turns each object into an item of the list given as context and drops it.
bool parseAudioJsonCallback(JsonValue* value, JsonError* error, void* list);
// The built-in list: 16 beeps counting down the last minute, sorted by time.
void loadDefaultTimeAudio(Vector<AudioItem>& list);
// 0, or 18 when the file cannot be written (the old file then stays).
int saveTimeAudio(const char* fileName, Vector<AudioItem>& list);

// The four timer sound lists of the settings, their storage allocated once at full size.
class TimerAudio
{
public:
    TimerAudio();
    TimerAudio(const TimerAudio&) = delete;
    TimerAudio& operator=(const TimerAudio&) = delete;

    // Reads "./TimerB1.jsn", "./TimerB2.jsn", "./TimerV.jsn" and "./TimerV2.jsn", in that order.
    void load();
    // As load, from the files read before: nothing is read from the data folder.
    void load(const TimerAudioBytes& files);
    // The list of a timer's report type (1, 2 beeps; 3, 4 voice) while the sound profile
    // (0 quiet, 1 beep, 2 beep and voice, 3 voice) includes it; otherwise none.
    Vector<AudioItem>* getList(int reportType, int soundProfile);

    Vector<AudioItem> timerBeep1;
    Vector<AudioItem> timerBeep2;
    Vector<AudioItem> timerVoice;
    Vector<AudioItem> timerVoice2;
};

#endif
