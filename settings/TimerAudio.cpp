/*
 * Keeps the four timer sound lists: reads them from JSON, falls back to built-in beeps and writes
 * them back. Loading has two halves, so that the bytes can be read on another thread: readAll()
 * fetches them and load() parses them. During the parse, parseAudioJsonCallback puts the items
 * straight into the target list. A list that fails to parse gets the defaults at once, while its
 * file is rewritten in the background and sayNotWritten tells of a failed write. getList then
 * picks a list by report type and sound profile.
 */
#include "settings/TimerAudio.h"

#include "base/FileHelpers.h"
#include "base/Json.h"
#include "base/MathUtils.h"
#include "base/String.h"
#include "base/WriteFailure.h"
#include "settings/Locale.h"
#include "settings/WholeFileSave.h"
#include "ui/Form.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

const char cTIMER_BEEP1_FILE[] = "./TimerB1.jsn";
const char cTIMER_BEEP2_FILE[] = "./TimerB2.jsn";
const char cTIMER_VOICE_FILE[] = "./TimerV.jsn";
const char cTIMER_VOICE2_FILE[] = "./TimerV2.jsn";

namespace {

// Result 18 is shown as message 331 "Unable to save configuration".
constexpr int cSAVE_FAILED = 18;
constexpr int cNOT_WRITTEN_SECONDS = 5;

// A list written anew at load that did not land (a full or read-only card) is said, on the
// firmware thread, as a refused log is: its name on one line, "Not written" and the reason on the
// next. The built-in list applies meanwhile, the file stays as it was, and the next load tries
// again.
void sayNotWritten(const char* fileName)
{
    const char* name = std::strrchr(fileName, '/');
    name = name ? name + 1 : fileName;
    const WriteFailure& failure = lastWriteFailure();
    const std::string why = failure.error ? errorText(failure.error) : failure.reason;
    std::fprintf(stderr,
                 "The timer sound list %s could not be written anew%s%s; the built-in list is used until it can be, "
                 "and the file stays as it was.\n",
                 name, why.empty() ? "" : ": ", why.c_str());
    std::fflush(stderr);
    String text(255);
    text.append(name);
    text.append('\n');
    appendNotWritten(text, failure.error);
    Form::setStatusMessage(&text, cNOT_WRITTEN_SECONDS);
}

// The field order is that of the table's initializers: {-20, 4000, 200, 2} is time -20, freq 4000,
// length 200, cnt 2.
struct DefaultBeep
{
    int16_t time;
    int16_t freq;
    int16_t length;
    int16_t cnt;
};

// A long beep at the target, short ones for the last ten seconds, fewer further out.
const DefaultBeep cDEFAULT_BEEPS[] = {
    {0, 5500, 1000, 1},  {-1, 5500, 200, 1},  {-2, 5500, 200, 1},  {-3, 5500, 200, 1},
    {-4, 5500, 200, 1},  {-5, 5500, 200, 1},  {-6, 4000, 200, 1},  {-7, 4000, 200, 1},
    {-8, 4000, 200, 1},  {-9, 4000, 200, 1},  {-10, 4000, 200, 1}, {-20, 4000, 200, 2},
    {-30, 4000, 200, 3}, {-40, 4000, 200, 1}, {-50, 4000, 200, 1}, {-60, 4000, 200, 1},
};

// Clamps before narrowing, since a plain cast would wrap: with the int16_t limits, 40000 becomes
// 32767 and not -25536.
int16_t clamped16(int value, int min, int max)
{
    return static_cast<int16_t>(constrain_int32(value, min, max));
}

} // namespace

// Returning true leaves the value with the reader, false drops it. Null and non-object values pass
// through untouched. An object becomes an item, is dropped as type NONE, or sets an error that
// loadTimeAudioFrom sees as the result of the parse.
bool parseAudioJsonCallback(JsonValue* value, JsonError* error, void* list)
{
    if (value == nullptr)
        return true;
    Vector<JsonKeyValue*>* object = value->getObject();
    if (object == nullptr)
        return true;

    AudioItem item;
    const int* type = Json::findInt("Type", object);
    if (type == nullptr) {
        *error = cAUDIO_ITEM_ERROR;
        return false;
    }
    // An unknown type is pulled to the nearest end of the range instead of failing the file, so a
    // number above cAUDIO_TYPE_FILE is treated as a file item.
    item.type = constrain_int32(*type, cAUDIO_TYPE_NONE, cAUDIO_TYPE_FILE);
    const int* time = Json::findInt("Time", object);
    if (time == nullptr) {
        *error = cAUDIO_ITEM_ERROR;
        return false;
    }
    item.time = clamped16(*time, INT16_MIN, INT16_MAX);
    if (!readAudioItemSound(object, item)) {
        *error = cAUDIO_ITEM_ERROR;
        return false;
    }
    // A NONE item is dropped without an error and takes no place among the 80, but it has already
    // had to pass the key checks above.
    if (item.type == cAUDIO_TYPE_NONE)
        return false;

    Vector<AudioItem>* items = static_cast<Vector<AudioItem>*>(list);
    // The count is checked before the append, so the 81st item is refused with cAUDIO_LIST_FULL
    // while the first 80 stay in the list.
    if (items == nullptr || items->count() >= static_cast<unsigned>(cTIMER_AUDIO_ITEMS) || items->append(item) != 0)
        *error = cAUDIO_LIST_FULL;
    return false;
}

void loadDefaultTimeAudio(Vector<AudioItem>& list)
{
    list.clear();
    for (const DefaultBeep& beep : cDEFAULT_BEEPS) {
        AudioItem item;
        item.type = cAUDIO_TYPE_BEEP;
        item.time = beep.time;
        item.freq = beep.freq;
        item.length = beep.length;
        item.cnt = beep.cnt;
        list.append(item);
    }
    list.sort();
}

namespace {

int serializeTimeAudio(const Vector<AudioItem>& list, std::string* bytes)
{
    Json json;
    json.openFile(WriteString, bytes);
    json.openArray();
    for (const AudioItem& item : list) {
        json.openObject();
        json.addIntMember("Time", item.time);
        json.addIntMember("Type", item.type);
        if (item.type == cAUDIO_TYPE_BEEP) {
            json.addIntMember("Freq", item.freq);
            json.addIntMember("Cnt", item.cnt);
            json.addIntMember("Length", item.length);
        } else if (item.type == cAUDIO_TYPE_FILE) {
            char name[cAUDIO_FILE_MAX + 1];
            // The stored name need not end in a zero when it fills all cAUDIO_FILE_MAX bytes, so
            // it is copied into a buffer one byte longer and ended there.
            std::memcpy(name, item.file, cAUDIO_FILE_MAX);
            name[cAUDIO_FILE_MAX] = '\0';
            json.addStringMember("File", name);
        }
        json.closeObject();
    }
    json.closeArray();
    return json.closeFile() == JSON_OK ? 0 : cSAVE_FAILED;
}

} // namespace

int saveTimeAudio(const char* fileName, Vector<AudioItem>& list)
{
    std::string bytes;
    if (serializeTimeAudio(list, &bytes) != 0)
        return cSAVE_FAILED;
    JsonFile file;
    if (prepareWholeFileSave(FileKind::TimerSounds, fileName, &file) != 0)
        return cSAVE_FAILED;
    return WriteJsonBytes(&file, bytes) == 0 ? 0 : cSAVE_FAILED;
}

int loadTimeAudio(const char* fileName, Vector<AudioItem>& list)
{
    std::string bytes;
    const bool read = readWholeFile(fileName, &bytes) == 0;
    return loadTimeAudioFrom(fileName, read ? &bytes : nullptr, list);
}

int loadTimeAudioFrom(const char* fileName, const std::string* bytes, Vector<AudioItem>& list)
{
    list.clear();
    JsonMemory input;
    if (bytes) {
        input.data = bytes->data();
        input.size = bytes->size();
    }
    Json json;
    const JsonError result = bytes ? json.Parse(ReadMemory, parseAudioJsonCallback, &input, &list) : JSON_ERROR_IO;
    // A full list counts as success and keeps the items read so far. After any other error, or
    // with null bytes, loadDefaultTimeAudio first clears what a broken parse left in the list.
    if (result != JSON_OK && result != cAUDIO_LIST_FULL) {
        loadDefaultTimeAudio(list);
        // Written on the file worker, the damaged file kept aside first; a file that cannot be
        // kept is not replaced. The defaults apply meanwhile.
        std::string defaults;
        if (serializeTimeAudio(list, &defaults) == 0)
            saveWholeFileInBackground(FileKind::TimerSounds, fileName, std::move(defaults), true,
                                      [name = std::string(fileName)](int result) {
                                          // This may run after loadTimeAudioFrom has returned,
                                          // hence the name's own copy in the capture. The failure
                                          // has been noted on this thread just before, which is
                                          // where sayNotWritten looks for it.
                                          if (result != 0)
                                              sayNotWritten(name.c_str());
                                      });
    }
    list.sort();
    return 0;
}

TimerAudio::TimerAudio()
    : timerBeep1(cTIMER_AUDIO_ITEMS), timerBeep2(cTIMER_AUDIO_ITEMS), timerVoice(cTIMER_AUDIO_ITEMS),
      timerVoice2(cTIMER_AUDIO_ITEMS)
{
}

namespace {

// The position ties the arrays together: entry i here, read[i] and bytes[i] in TimerAudioBytes,
// and lists[i] in TimerAudio::load. Reordering one alone would load a file into the wrong list.
const char* const cLIST_FILES[4] = {cTIMER_BEEP1_FILE, cTIMER_BEEP2_FILE, cTIMER_VOICE_FILE, cTIMER_VOICE2_FILE};

} // namespace

TimerAudioBytes TimerAudioBytes::readAll()
{
    TimerAudioBytes files;
    for (int i = 0; i < 4; ++i)
        files.read[i] = readWholeFile(cLIST_FILES[i], &files.bytes[i]) == 0;
    return files;
}

void TimerAudio::load()
{
    load(TimerAudioBytes::readAll());
}

void TimerAudio::load(const TimerAudioBytes& files)
{
    Vector<AudioItem>* lists[4] = {&timerBeep1, &timerBeep2, &timerVoice, &timerVoice2};
    for (int i = 0; i < 4; ++i)
        loadTimeAudioFrom(cLIST_FILES[i], files.read[i] ? &files.bytes[i] : nullptr, *lists[i]);
}

Vector<AudioItem>* TimerAudio::getList(int reportType, int soundProfile)
{
    // Profile 2 sets both flags: report type 3 gives timerVoice with profile 2 but null with
    // profile 1, so callers must expect null.
    const bool beeps = soundProfile == 1 || soundProfile == 2;
    const bool voice = soundProfile == 2 || soundProfile == 3;
    switch (reportType) {
    case 1:
        return beeps ? &timerBeep1 : nullptr;
    case 2:
        return beeps ? &timerBeep2 : nullptr;
    case 3:
        return voice ? &timerVoice : nullptr;
    case 4:
        return voice ? &timerVoice2 : nullptr;
    default:
        return nullptr;
    }
}
