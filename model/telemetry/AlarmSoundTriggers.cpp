#include "model/Model.h"

// Stand-ins until the model's alarms and sound triggers run.
void Model::updateEventSounds(short)
{
}

void Model::updateAlarmSounds(short)
{
}

void Model::updateAudioPlayer(short)
{
}
