/*
 * Stores the shared voice-command settings as JSON and clears learnt samples. Saving and loading
 * use the same three keys, so a key changed in one must change in the other. Samples and distances
 * stay out of the JSON; a reset empties the slots at once but only queues the file deletions.
 */
#include "voicerec/VoiceRecognitionData.h"

#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/Json.h"

#include <cstdio>
#include <string>

const char* const VOICECMD_NAMES[cMAX_VOICE_COMMANDS] = {
    "KEY", "V01", "V02", "V03", "V04", "V05", "V06", "V07",
    "V08", "V09", "V10", "V11", "V12", "V13", "V14", "V15",
};

VoiceRecognitionData::VoiceRecognitionData() : distances(), recognised(-1), sensitivity(50), volume(50) {}

void VoiceRecognitionData::save(Json& json)
{
    json.openObjectVar("VoiceSens");
    json.addInt(sensitivity);
    json.closeObjectVar();
    json.openObjectVar("VoiceVol");
    json.addInt(volume);
    json.closeObjectVar();
    json.openObjectVar("VoiceRec");
    json.openArray();
    for (auto& name : names)
        json.addString(name.c_str());
    json.closeArray();
    json.closeObjectVar();
}

int VoiceRecognitionData::load(Vector<JsonKeyValue*>* members)
{
    // Clamped before narrowing: 300 becomes 255, where a bare cast would wrap to 44.
    if (int* v = Json::findInt("VoiceSens", members))
        sensitivity = static_cast<uint8_t>(*v < 0 ? 0 : (*v > 255 ? 255 : *v));
    if (int* v = Json::findInt("VoiceVol", members))
        volume = static_cast<uint8_t>(*v < 0 ? 0 : (*v > 255 ? 255 : *v));
    if (Vector<JsonValue*>* list = Json::findArray("VoiceRec", members)) {
        for (int i = 0; i < cMAX_VOICE_COMMANDS; ++i) {
            // The first index without a string ends the loop, so later names keep their values.
            String* text = Json::findString(i, list);
            if (!text)
                break;
            names[i].assign(*text);
        }
    }
    return 0;
}

void VoiceRecognitionData::reset(int index)
{
    if (index < 0 || index >= cMAX_VOICE_COMMANDS)
        return;
    for (int k = 1; k <= cVOICE_SAMPLES; ++k) {
        samples[index][k - 1].destroy();
        char path[48];
        // File numbers start at 1: index 0 with k = 3 gives VC01-3.bin. The queued job holds its
        // own string copy, since this buffer ends with the iteration.
        std::snprintf(path, sizeof path, "./Voice/Samples/VC%02d-%d.bin", index + 1, k);
        // Removed on the file worker: the step does not wait for the folder.
        FileWork::post("", [file = std::string(path)] { return unlinkFile(file.c_str()); });
    }
}
