// The screens applications ask for through system.openExternal: a screen of the firmware by its
// name, or a viewer for a picture or page inside the data folder, opened at the next loop step.
#include "lua/libs/LuaSystem.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaOutside.h"
#include "lua/state/LuaPaths.h"

#include "settings/Config.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/main/FormPower.h"

#include "screens/devices/FormDataAnalyzer.h"
#include "screens/devices/FormDevices.h"
#include "screens/devices/FormDisplayedTimers.h"
#include "screens/devices/FormSensorSetup.h"
#include "screens/devices/FormVelabox.h"
#include "screens/setup/FormAdvancedProperties.h"
#include "screens/setup/FormBasicProperties.h"
#include "screens/setup/FormFunctionAssignment.h"
#include "screens/setup/FormModelType.h"
#include "screens/setup/FormSelectModel.h"
#include "screens/setup/FormServoAssignment.h"
#include "screens/setup/FormServoParams.h"
#include "screens/setup/FormSwashMix.h"
#include "screens/sound/FormAlarms.h"
#include "screens/sound/FormAudioPlayer.h"
#include "screens/sound/FormEventSound.h"
#include "screens/sound/FormMicrophone.h"
#include "screens/sound/FormSoundOfControl.h"
#include "screens/sound/FormSoundVolume.h"
#include "screens/sound/FormSystemSound.h"
#include "screens/sound/FormTelemetryControl.h"
#include "screens/sound/FormTimers.h"
#include "screens/sound/FormVario.h"
#include "screens/sound/FormVoiceOutput.h"
#include "screens/system/FormAccelerometer.h"
#include "screens/system/FormConfig.h"
#include "games/FormGames.h"
#include "screens/system/FormInfo.h"
#include "screens/system/FormInputs.h"
#include "screens/system/FormReceiverOutput.h"
#include "screens/system/FormServoTest.h"
#include "screens/system/FormSwitches.h"
#include "screens/system/FormTrainer.h"
#include "screens/system/FormUsb.h"
#include "screens/system/FormUserMenu.h"
#include "screens/tuning/FormAilevator.h"
#include "screens/tuning/FormAirbrake.h"
#include "screens/tuning/FormDelta.h"
#include "screens/tuning/FormDifferential.h"
#include "screens/tuning/FormDigitalTrim.h"
#include "screens/tuning/FormDrExpo.h"
#include "screens/tuning/FormFlightMode.h"
#include "screens/tuning/FormFlightTrim.h"
#include "screens/tuning/FormFuncCurveDisplay.h"
#include "screens/tuning/FormGovernor.h"
#include "screens/tuning/FormGyro2.h"
#include "screens/tuning/FormLogicSwitches.h"
#include "screens/tuning/FormMixer.h"
#include "screens/tuning/FormSequencer.h"
#include "screens/tuning/FormSnapRoll.h"
#include "screens/tuning/FormThrottleLimit.h"
#include "screens/tuning/FormTrim.h"
#include "screens/tuning/FormVTail.h"
#include "screens/tuning/FormWizard.h"
#include "viewers/FormFMRadio.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/FormImageData.h"

#include "lua/state/LuaApi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxExternal = 256;

// The external request: a path or screen name, served by the next loop step, and the
// application that asked (0 outside application code).
char extPath[kMaxExternal + 1];
bool extRequest = false;
uint32_t extApp = 0;

// Applications whose requested screen is open: each has one at a time, a request while it is
// open is dropped. The screens open modally, one inside the other, so the list is a stack.
constexpr int kMaxExternalScreens = 32;
uint32_t extOpenFor[kMaxExternalScreens];
int extOpenCount = 0;

bool externalScreenOpen(uint32_t app)
{
    for (int i = 0; i < extOpenCount; ++i)
        if (extOpenFor[i] == app)
            return true;
    return false;
}

} // namespace

LUA_NEEDS_STATE int openExternal(lua_State* L)
{
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    if (length > kMaxExternal)
        return 0;
    std::memcpy(extPath, name, length);
    extPath[length] = '\0';
    extRequest = true;
    const Lua::AppData* app = Lua::getCurrentApp();
    extApp = app ? app->appId : 0;
    return 0;
}

namespace {

// ---- Screens that applications may open ----

struct AppScreen {
    const char* name;
    Form* (*instance)(void*);
};

const AppScreen APPS[] = {
    {":radio", FormFMRadio::instance},
    {":images", FormImageData::instance},
    {":microphone", FormMicrophone::instance},
    {":selectModel", FormSelectModel::instance},
    {":newModel", FormModelType::instance},
    {":basicProps", FormBasicProperties::instance},
    {":swashMix", FormSwashMix::instance},
    {":funcAssign", FormFunctionAssignment::instance},
    {":servoAssign", FormServoAssignment::instance},
    {":servoSetup", FormServoParams::instance},
    {":fMode", FormFlightMode::instance},
    {":digiTrim", FormDigitalTrim::instance},
    {":fmTrim", FormFlightTrim::instance},
    {":drExpo", FormDrExpo::instance},
    {":funcCurve", FormFuncCurveDisplay::instance},
    {":gyro", FormGyro2::instance},
    {":diff", FormDifferential::instance},
    {":vTail", FormVTail::instance},
    {":ailevator", FormAilevator::instance},
    {":delta", FormDelta::instance},
    {":airbrake", FormAirbrake::instance},
    {":mixer", FormMixer::instance},
    {":otherProps", FormAdvancedProperties::instance},
    {":switches", FormSwitches::instance},
    {":logSw", FormLogicSwitches::instance},
    {":soundEvent", FormEventSound::instance},
    {":timers", FormTimers::instance},
    {":alarms", FormAlarms::instance},
    {":sensors", FormSensorSetup::instance},
    {":dispSensors", FormDisplayedTimers::instance},
    {":config", FormConfig::instance},
    {":inputs", FormInputs::instance},
    {":rxOutput", FormReceiverOutput::instance},
    {":sysSound", FormSystemSound::instance},
    {":servoTest", FormServoTest::instance},
    {":trainer", FormTrainer::instance},
    {":trim", FormTrim::instance},
    {":userMenu", FormUserMenu::instance},
    {":audioPlayer", FormAudioPlayer::instance},
    {":velabox", FormVelabox::instance},
    {":usb", FormUsb::instance},
    {":info", FormInfo::instance},
    {":vario", FormVario::instance},
    {":soundVolume", FormSoundVolume::instance},
    {":throLimit", FormThrottleLimit::instance},
    {":voiceOutput", FormVoiceOutput::instance},
    {":snapRoll", FormSnapRoll::instance},
    {":sequencer", FormSequencer::instance},
    {":games", FormGames::instance},
    {":accelerometer", FormAccelerometer::instance},
    {":dataAnalyzer", FormDataAnalyzer::instance},
    {":devExplorer", FormDevices::instance},
    {":governor", FormGovernor::instance},
    {":heliWizard", FormWizard::instance},
    {":soundControl", FormSoundOfControl::instance},
    {":telControl", FormTelemetryControl::instance},
};

static_assert(sizeof APPS / sizeof APPS[0] == 56, "56 screen names");

bool extensionIs(const char* extension, const char* const* names)
{
    for (; *names; ++names)
        if (strcasecmp(extension, *names) == 0)
            return true;
    return false;
}

// Whether a path names a file an application may open, opened beneath the data folder in one step
// (LuaPaths) on a worker (LuaOutside): a share that stops answering holds the worker, and the
// step waits for it no longer than its wall bound. The viewer then opens each file it shows the
// same way.
struct InsideCall : LuaOutside::Call {
    std::string path;
    bool inside = false;
    void run() override
    {
        int fd = -1;
        inside = LuaPaths::open(path, O_PATH, &fd) == 0;
        if (inside)
            ::close(fd);
    }
};

// The screen for a path inside the data folder, by its extension, for the application `app`; null
// for none.
Form* viewerFor(const char* path, unsigned app)
{
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return nullptr;
    auto* check = new InsideCall;
    std::unique_ptr<LuaOutside::Call> call(check);
    check->path = path;
    if (LuaOutside::run(app, call, LuaBudget::kStepWallNs) != LuaOutside::Outcome::Done || !check->inside)
        return nullptr;
    static const char* const pictures[] = {"PNG", "JPG", "JPEG", nullptr};
    static const char* const pages[] = {"HTM", "HTML", "TXT", nullptr};
    if (extensionIs(dot + 1, pictures))
        return new FormImageData(path, true);
    if (extensionIs(dot + 1, pages))
        return new FormHtmlViewer(path);
    return nullptr;
}

} // namespace

void Lua::checkExternalLink()
{
    // The screen may close or reload the applications: it opens once the state is back.
    if (!extRequest || !LuaGate::mayUse(LuaGate::WhileLent::Hold))
        return;
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    extRequest = false;
    // Nothing opens once the pilot has asked to turn off (the power key, its screen, turning
    // off): a screen over the power screen would hold the shutdown.
    if (powerFormBtnPressed || FormPower::isOpen() || Config::isTurningOff())
        return;
    const uint32_t app = extApp;
    if (externalScreenOpen(app) || extOpenCount >= kMaxExternalScreens)
        return;
    char path[sizeof extPath];
    std::memcpy(path, extPath, sizeof path);
    Form* screen = nullptr;
    if (path[0] == ':') {
        for (const AppScreen& app : APPS) {
            if (std::strcmp(path, app.name) == 0) {
                screen = app.instance(nullptr);
                break;
            }
        }
    } else {
        screen = viewerFor(path, app);
    }
    if (!screen)
        return;
    // Returns when the screen has closed.
    extOpenFor[extOpenCount++] = app;
    manager->addForm(screen, true);
    --extOpenCount;
}
