/*
 * Maps a menu code to what a menu row needs: a message number, a picture and a screen factory,
 * held in three parallel tables that share one index. menuCodeIndex turns a stored code into that
 * index and sends anything out of range to entry 0. Code 24, for instance, gives message 71, the
 * Timer picture and FormTimers::instance. Entries 0 and 54 have neither picture nor factory, so
 * users of the tables must expect null pointers. A new code is appended to all three tables and
 * raises cMENU_CODE_COUNT.
 */
#include "ui/main/MenuTable.h"

#include "graphics/Images.h"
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
#include "screens/system/FormInputs2.h"
#include "screens/system/FormPowerSwitchSetting.h"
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

// Indexed by menu code. Model files store these codes, so an entry never changes its meaning.
const short MenuLabels[cMENU_CODE_COUNT] = {
    25, // 0: empty
    59, // 1
    60, // 2
    61, // 3
    338, // 4
    62, // 5
    63, // 6
    64, // 7
    65, // 8
    361, // 9
    66, // 10
    67, // 11
    70, // 12
    339, // 13
    367, // 14
    384, // 15
    385, // 16
    386, // 17
    441, // 18
    68, // 19
    357, // 20
    77, // 21
    356, // 22
    372, // 23
    71, // 24
    354, // 25
    72, // 26
    73, // 27
    74, // 28
    232, // 29
    233, // 30
    79, // 31
    378, // 32
    75, // 33
    78, // 34
    115, // 35
    267, // 36
    347, // 37
    395, // 38
    310, // 39
    58, // 40
    450, // 41
    456, // 42
    461, // 43
    474, // 44
    505, // 45
    497, // 46
    510, // 47
    484, // 48
    517, // 49
    56, // 50
    548, // 51
    342, // 52
    563, // 53
    25, // 54: empty
    604, // 55
    606, // 56
};

// Position alone ties a picture to its code, so the entries must keep the order of MenuLabels; a
// line inserted or dropped in the middle would shift the picture of each later code. A list that
// is too short still compiles and leaves null pointers at its end, while one that is too long does
// not compile. Pictures may repeat, as Images::Function does at codes 5, 10, 33 and 56, so a
// picture does not identify a code. The table holds only addresses and owns no image.
const Image* const MenuIcons[cMENU_CODE_COUNT] = {
    nullptr,
    &Images::Select,
    &Images::NewModel,
    &Images::Basic,
    &Images::Swashmix,
    &Images::Function,
    &Images::Servos,
    &Images::ServoSetup,
    &Images::Fmode,
    &Images::Digitrim,
    &Images::Function,
    &Images::Expo,
    &Images::CurveIcon,
    &Images::Gyro,
    &Images::Diff,
    &Images::VTailIcon,
    &Images::Ailevator,
    &Images::Delta,
    &Images::Butterfly,
    &Images::Mix,
    &Images::Sensors,
    &Images::StickSetup,
    &Images::LogSw,
    &Images::NoteIcon,
    &Images::Timer,
    &Images::Alarm,
    &Images::Sensors,
    &Images::MainScreen,
    &Images::Config,
    &Images::StickSetup,
    &Images::StickSetup,
    &Images::Servos,
    &Images::NoteIcon,
    &Images::Function,
    &Images::Wireless,
    &Images::Digitrim,
    &Images::Basic,
    &Images::Player,
    &Images::Velabox,
    &Images::Usb,
    &Images::Info,
    &Images::VarioIcon,
    &Images::Volume,
    &Images::ThroLimit,
    &Images::Voice,
    &Images::Snaproll,
    &Images::Sequencer,
    &Images::Games,
    &Images::Gyro,
    &Images::Wireless,
    &Images::DataAnalyzer,
    &Images::DevExplorer,
    &Images::Swashmix,
    &Images::Fmode,
    nullptr,
    &Images::NoteIcon,
    &Images::Function,
};

// Holds function addresses, so a form comes into being only when its factory is called. The null
// entries must be tested before a call, because calling a null function pointer is undefined
// behaviour. Code 54 lies inside the range that menuCodeIndex lets through, so a valid index does
// not by itself promise a screen. Since models store the codes, replacing a factory here changes
// what an already saved entry opens; code 28, for example, must stay the partner of message 74 and
// the Config picture.
const FormFactory MenuCodes[cMENU_CODE_COUNT] = {
    nullptr,
    FormSelectModel::instance,
    FormModelType::instance,
    FormBasicProperties::instance,
    FormSwashMix::instance,
    FormFunctionAssignment::instance,
    FormServoAssignment::instance,
    FormServoParams::instance,
    FormFlightMode::instance,
    FormDigitalTrim::instance,
    FormFlightTrim::instance,
    FormDrExpo::instance,
    FormFuncCurveDisplay::instance,
    FormGyro2::instance,
    FormDifferential::instance,
    FormVTail::instance,
    FormAilevator::instance,
    FormDelta::instance,
    FormAirbrake::instance,
    FormMixer::instance,
    FormAdvancedProperties::instance,
    FormSwitches::instance,
    FormLogicSwitches::instance,
    FormEventSound::instance,
    FormTimers::instance,
    FormAlarms::instance,
    FormSensorSetup::instance,
    FormDisplayedTimers::instance,
    FormConfig::instance,
    FormInputs::instance,
    FormInputs2::instance,
    FormReceiverOutput::instance,
    FormSystemSound::instance,
    FormServoTest::instance,
    FormTrainer::instance,
    FormTrim::instance,
    FormUserMenu::instance,
    FormAudioPlayer::instance,
    FormVelabox::instance,
    FormUsb::instance,
    FormInfo::instance,
    FormVario::instance,
    FormSoundVolume::instance,
    FormThrottleLimit::instance,
    FormVoiceOutput::instance,
    FormSnapRoll::instance,
    FormSequencer::instance,
    FormGames::instance,
    FormAccelerometer::instance,
    FormPowerSwitchSetting::instance,
    FormDataAnalyzer::instance,
    FormDevices::instance,
    FormGovernor::instance,
    FormWizard::instance,
    nullptr,
    FormSoundOfControl::instance,
    FormTelemetryControl::instance,
};

// Code 0 takes the same path as an invalid one, since both mean the empty entry: 56 stays 56,
// while 57, 0 and -1 give 0. The result lies within all three tables, so it can be used as an
// index without another range check.
int menuCodeIndex(int code)
{
    return code > 0 && code < cMENU_CODE_COUNT ? code : 0;
}
