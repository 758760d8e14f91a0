/*
 * Runs the model's side jobs for one step: the logging flag, the start and stop of the
 * transmitters, the motion sensor, the Lua controls and last the device requests. Transmission
 * needs state 4 and no USB connection, and then depends on the receiver checks.
 */
#include "model/Model.h"

#include "base/HostState.h"
#include "model/runtime/FreeSixIMU.h"
#include "settings/Config.h"

void Model::updateAuxiliary(short dt)
{
    const bool loggingOn = loggingSwitch.isAssigned() && loggingSwitch.getValue() > 0;
    if (state != 4) {
        if (loggingOn)
            statusFlags |= STATUS_LOGGING_SWITCH;
        else
            statusFlags &= static_cast<uint8_t>(~STATUS_LOGGING_SWITCH);
    } else if (config.getLogStatus() == 2 && timerButtonState != 1) {
        if (!loggingOn) {
            statusFlags &= static_cast<uint8_t>(~STATUS_LOGGING_SWITCH);
        } else if (!(statusFlags & STATUS_LOGGING_SWITCH)) {
            // Raised once per switch-on: the flag set with it blocks a repeat until it is cleared
            // again.
            timerButtonState = 1;
            statusFlags |= STATUS_LOGGING_SWITCH;
        }
    }

    if (state != 4 || UsbConnected) {
        config.stopTransmitting();
        config.setEnabled900(false, false);
    } else {
        const bool a = isReceiver900Different();
        const bool b = isReceiver1Different();
        if (a || b)
            config.stopTransmitting1();
        else
            config.startTransmitting1();
        const bool c = isReceiver2Different();
        bool transmit900;
        if (a || c) {
            config.stopTransmitting2();
            // In double path a missing second receiver also holds back transmit900; in single path
            // only a and b decide.
            transmit900 = !(a || b) && !(statusFlags & STATUS_DOUBLE_PATH);
        } else {
            config.startTransmitting2();
            transmit900 = !(a || b);
        }
        config.setEnabled900(receiverFlags & RECEIVER_900, transmit900);
    }

    float angles[3];
    imu.update(dt);
    imu.getYawPitchRoll(angles);
    accelerometer.setRollPitchYaw(angles[0], angles[1], angles[2]);

    for (LuaControl& control : luaControls)
        control.update(dt);

    updateDeviceRequests();
}
