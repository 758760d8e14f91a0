#include "voice/Voice.h"

#include "base/Vector.h"
#include "settings/Filestr.h"

namespace {

constexpr uint8_t cNO_VOCABULARY = 2;

} // namespace

Voice::Voice() : loaded(false)
{
}

int Voice::setLocale(const char* code)
{
    loaded = false;
    return 0;
}

uint8_t Voice::processVoiceMessage(int messageClass, int type, AudioItem* item)
{
    return cNO_VOCABULARY;
}

uint8_t Voice::translateLabel(char* label)
{
    return 0;
}

uint8_t Voice::processVoiceOutput(Telemetry* item, Vector<Filestr>& files)
{
    files.clear();
    return cNO_VOCABULARY;
}
