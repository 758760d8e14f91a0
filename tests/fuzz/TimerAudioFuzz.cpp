// Timer sound lists: the load (with its damaged-file copy and rewrite) and a save of the list.
#include "base/FileWork.h"
#include "settings/TimerAudio.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Vector<AudioItem>* list = new Vector<AudioItem>(cTIMER_AUDIO_ITEMS);
    // The rewrite lands before the next input's fresh folder.
    FileWork::setInline(true);
    fuzz::freshDataFolder();
    fuzz::writeFile("TimerB1.jsn", data, size);
    loadTimeAudio(cTIMER_BEEP1_FILE, *list);
    saveTimeAudio(cTIMER_BEEP2_FILE, *list);
    return 0;
}
