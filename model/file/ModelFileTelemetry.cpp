#include "base/Json.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"

using namespace ModelFileIo;

// Stand-ins for the telemetry, alarm, sound, voice and vario records: each writes an entry of
// its section's form (a record with "Type" and its index where it has one, or an empty entry);
// reading leaves the model's defaults.

void Model::saveTelemetry(Json& json, Telemetry&)
{
    openRecord(json, "Telem-Dx");
    json.closeObject();
}

int Model::loadTelemetry(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveTelemetryControl(Json& json, TelemetryControl&, int index)
{
    openRecord(json, "Tel-Ctrl");
    json.addIntMember("Index", index);
    json.closeObject();
}

int Model::loadTelemetryControl(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveVoiceTelemetry(Json& json, VoiceTelemetry&)
{
    json.openObject();
    json.closeObject();
}

int Model::loadVoiceTelemetry(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveOXNTelemetry(Json& json, const OXNParam&)
{
    json.openArray();
    json.closeArray();
}

int Model::loadOXNTelemetry(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveAlarm(Json& json, AlarmSound&)
{
    openRecord(json, "Alarm");
    json.closeObject();
}

int Model::loadAlarm(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveEventSound(Json& json, EventSound&)
{
    json.openObject();
    json.closeObject();
}

int Model::loadEventSounds(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveSoundOfControl(Json& json, SoundOfControl&)
{
    json.openArray();
    json.closeArray();
}

int Model::loadSoundOfControl(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveAudioSettings(Json& json, AudioPlayerSetting&)
{
    openRecord(json, "Audioplay");
    json.closeObject();
}

int Model::loadAudioSettings(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveVoiceRecSettings(Json& json, VoiceRecognitionSettings&)
{
    openRecord(json, "VoiceRec");
    json.closeObject();
}

int Model::loadVoiceRecSettings(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveVario(Json& json, Vario&)
{
    openRecord(json, "Vario");
    json.closeObject();
}

int Model::loadVario(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveVoice(Json& json, VoiceConfig&)
{
    openRecord(json, "Voice");
    json.closeObject();
}

int Model::loadVoice(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}
