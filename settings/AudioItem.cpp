/*
 * Reads sound items from parsed JSON, plays them as vibration and status text, and keeps the list
 * of file names offered by a select box. The list is a pair: names owns the entries and texts
 * points into them, so texts must be rebuilt whenever names changes. Entry 0 is "...", which lets
 * index 0 also mean that no file was found.
 */
#include "settings/AudioItem.h"

#include "base/Json.h"
#include "base/MathUtils.h"
#include "base/Vector.h"
#include "settings/AudioOutput.h"
#include "settings/Locale.h"

#include <cstring>

namespace {

constexpr LocaleMessages cMESSAGE_ON = 6;
constexpr int cON_SECONDS = 1;
// Only the "only vibration" bit may be set for an item to vibrate.
constexpr uint8_t cVIBRATION_ONLY = 0x02;

const char cNO_FILE[] = "...";

} // namespace

AudioItem::AudioItem() : type(cAUDIO_TYPE_NONE), time(-1), vib(0)
{
    // file shares its bytes with freq, length and cnt, so it is cleared first; clearing it later
    // would wipe the beep defaults set below.
    std::memset(file, 0, sizeof file);
    freq = 3000;
    length = 100;
    cnt = 1;
}

// item.type must be set beforehand, since it decides which half of the shared storage is written.
// On false, the vibration may already have been changed.
bool readAudioItemSound(Vector<JsonKeyValue*>* object, AudioItem& item)
{
    if (const int* vib = Json::findInt("Vib", object))
        item.vib = static_cast<uint8_t>(constrain_int32(*vib, 0, cAUDIO_VIB_MAX));
    if (item.type == cAUDIO_TYPE_BEEP) {
        if (const int* freq = Json::findInt("Freq", object))
            item.freq = static_cast<int16_t>(constrain_int32(*freq, cAUDIO_FREQ_MIN, cAUDIO_FREQ_MAX));
        if (const int* cnt = Json::findInt("Cnt", object))
            item.cnt = static_cast<int16_t>(constrain_int32(*cnt, cAUDIO_CNT_MIN, cAUDIO_CNT_MAX));
        if (const int* length = Json::findInt("Length", object))
            item.length = static_cast<int16_t>(constrain_int32(*length, cAUDIO_LENGTH_MIN, cAUDIO_LENGTH_MAX));
    } else if (item.type == cAUDIO_TYPE_FILE) {
        const String* file = Json::findString("File", object);
        if (file == nullptr || file->length() > cAUDIO_FILE_MAX)
            return false;
        // Clearing all 15 bytes first leaves a terminator even behind a name of the full 14 bytes.
        std::memset(item.file, 0, sizeof item.file);
        std::memcpy(item.file, file->c_str(), static_cast<size_t>(file->length()));
    }
    return true;
}

void playAudioItem(const AudioItem* item, uint8_t vibrationMode, bool)
{
    if (item == nullptr)
        return;
    // Masking out bit 0x02 lets modes 0 and 2 through, while mode 1 leaves a set bit and blocks
    // the vibration.
    if (item->vib != 0 && (vibrationMode & ~cVIBRATION_ONLY) == 0)
        audioOutput.startVibration(item->vib);
    audioOutput.showStatus(locale.get(cMESSAGE_ON), cON_SECONDS);
}

void prepareAudioFiles(Vector<Filestr>& names, Vector<char const*>& texts)
{
    names.clear();
    texts.clear();
    Filestr none;
    std::memset(none.name, 0, sizeof none.name);
    std::memcpy(none.name, cNO_FILE, sizeof cNO_FILE);
    names.append(none);
    names.sort();
    // Iterates by reference, as texts must point at the stored names and not at a copy.
    for (Filestr& name : names) {
        if (texts.append(name.name) != 0)
            break;
    }
}

namespace {

// Names sort after entry 0 when it is "..."; a list without it sorts from its first entry.
unsigned int firstSortedEntry(Vector<Filestr>& names)
{
    return names.count() > 0 && std::strcmp(names[0].name, cNO_FILE) == 0 ? 1 : 0;
}

bool isStorableName(const char* name)
{
    if (!name || name[0] == '\0' || strcasecmp(name, cNO_FILE) == 0)
        return false;
    return std::strlen(name) <= static_cast<size_t>(cAUDIO_FILE_MAX);
}

// The first entry at or after `low` not sorting before name; *equal tells whether it matches.
unsigned int lowerBound(Vector<Filestr>& names, unsigned int low, const char* name, bool* equal)
{
    // Halves the range from low up to high, which must be sorted without regard to case. With
    // "...", "Alarm", "Horn" and the name "Bell", low goes from 1 to 2 and high from 3 to 2, so
    // the result is 2, the place of "Horn".
    unsigned int high = names.count();
    while (low < high) {
        const unsigned int middle = (low + high) / 2;
        if (strncasecmp(names[middle].name, name, sizeof names[middle].name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    *equal = low < names.count() && strncasecmp(names[low].name, name, sizeof names[low].name) == 0;
    return low;
}

} // namespace

int addAudioFile(Vector<Filestr>& names, Vector<char const*>& texts, const char* name)
{
    if (!isStorableName(name))
        return 1;
    bool equal = false;
    const unsigned int at = lowerBound(names, firstSortedEntry(names), name, &equal);
    if (equal)
        return 0;
    Filestr entry;
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, name, std::strlen(name));
    // Appending only makes room for one more entry; the loop then moves the entries from position
    // at onwards up by one, last one first so that none is overwritten before it is moved.
    if (names.append(entry) != 0)
        return 1;
    for (unsigned int k = names.count() - 1; k > at; --k)
        names[k] = names[k - 1];
    names[at] = entry;
    // The append may have moved the storage and the shift changed the entries, so the old pointers
    // can't be kept.
    texts.clear();
    for (Filestr& stored : names) {
        if (texts.append(stored.name) != 0)
            break;
    }
    return 0;
}

int findAudioFile(Vector<Filestr>& names, const char* name)
{
    if (!isStorableName(name))
        return 0;
    bool equal = false;
    const unsigned int at = lowerBound(names, firstSortedEntry(names), name, &equal);
    return equal ? static_cast<int>(at) : 0;
}
