#include "ui/FormManager.h"

#include "base/HostClock.h"
#include "model/Model.h"
#include "settings/Config.h"

// Stand-in until the form framework lands: no screens, keys or painting; the model's work of
// a step runs in its order under the step's two brackets.
FormManager::FormManager()
    : lastTick_(0), started_(false), outputs_(cOUTPUT_CHANNELS)
{
}

FormManager* FormManager::instance(Display*)
{
    static FormManager manager;
    return &manager;
}

bool FormManager::tick()
{
    const uint32_t now = tickMilliseconds();
    uint32_t elapsed = started_ ? now - lastTick_ : 0;
    lastTick_ = now;
    started_ = true;
    if (elapsed == 0)
        elapsed = 1;
    else if (elapsed > 200)
        elapsed = 200;
    const short dt = static_cast<short>(elapsed);

    Model& model = config.model;
    model.updateEventSounds(dt);
    model.updateAlarmSounds(dt);
    model.updateVoiceOutput(dt);
    model.updateAudioPlayer(dt);
    model.checkSaveTelemetry(dt);
    model.checkTrims(dt);

    Model::startEditing();
    VibrationReportType vibration = VIBRATION_ALLOW_ALL;
    model.getActualTimerSound(&vibration);
    if (model.state == 3)
        model.state = 4;
    model.finishEditing(false);

    Model::startEditing();
    model.updateValues();
    model.updateSwitches(dt);
    model.updateSequencer(dt);
    model.updateTimers(dt);
    model.updateAuxiliary(dt);
    model.transform(outputs_, dt);
    model.finishEditing(false);
    return false;
}
