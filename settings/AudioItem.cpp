#include "settings/AudioItem.h"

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
    std::memset(file, 0, sizeof file);
    freq = 3000;
    length = 100;
    cnt = 1;
}

void playAudioItem(const AudioItem* item, uint8_t vibrationMode, bool)
{
    if (item == nullptr)
        return;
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
    for (Filestr& name : names) {
        if (texts.append(name.name) != 0)
            break;
    }
}
