#include "model/VoiceTelemetry.h"

#include "model/Model.h"

// Stand-in until telemetry is announced.
void Model::updateVoiceOutput(short)
{
}
